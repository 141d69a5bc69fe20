// Where the core's output goes as it is made, never gathered in this worker: a file in the
// origin's private storage written through a synchronous handle, then offered for download or
// copied by the browser into the file the user picked; where the browser has no such handles,
// Blobs in its blob store.
'use strict';

// The output is written in pieces of this size: far fewer writes than the core's own chunks.
const kSinkPieceBytes = 4 * 1024 * 1024;
// Without sync handles, Blobs of about this size hold the output.
const kSinkBlobBytes = 16 * 1024 * 1024;

// Opens the output. privateName: the file to make in private storage; picked: the file the user
// chose, or null; expected: the bytes the output may need. Returns a sink: write(view) takes a
// chunk at once and says whether it was taken; failure then says why ({ quota: { needed, free } }
// or { text }); finish() ends the output and gives { file } to download, or { saved: true } once
// the picked file holds it; drop() abandons it. Throws { quota } when storage is too small.
async function openSink({ privateName, picked, expected }) {
  const handle = await privateHandle(privateName);
  const sink = handle ? await privateSink(handle, expected) : blobSink();
  const finish = sink.finish;
  if (picked) {
    sink.finish = async () => {
      const { file } = await finish();
      await copyInto(picked, file);
      await sink.drop();
      return { saved: true };
    };
  }
  return sink;
}

// The private storage's file, or null where this browser gives no sync handles.
async function privateHandle(name) {
  if (typeof FileSystemSyncAccessHandle === 'undefined' || !navigator.storage?.getDirectory) {
    return null;
  }
  try {
    const root = await navigator.storage.getDirectory();
    return await root.getFileHandle(name, { create: true });
  } catch {
    return null; // a private window, or storage turned off
  }
}

async function storageFree() {
  const { quota = Infinity, usage = 0 } = await navigator.storage.estimate();
  return quota - usage;
}

async function privateSink(handle, expected) {
  const free = await storageFree();
  if (free < expected) {
    await removePrivate(handle.name);
    throw { quota: { needed: expected, free } };
  }
  const sync = await handle.createSyncAccessHandle();
  sync.truncate(0);
  const piece = new Uint8Array(kSinkPieceBytes);
  let held = 0;
  let at = 0;
  const sink = { failure: null };
  const flushPiece = () => {
    at += sync.write(piece.subarray(0, held), { at });
    held = 0;
  };
  const failed = (error) => {
    sink.failure = error && error.name === 'QuotaExceededError'
      ? { quota: { needed: expected, free } }
      : { text: String((error && error.message) || error) };
    return false;
  };
  sink.write = (view) => {
    try {
      for (let from = 0; from < view.length;) {
        const n = Math.min(view.length - from, piece.length - held);
        piece.set(view.subarray(from, from + n), held);
        held += n;
        from += n;
        if (held === piece.length) flushPiece();
      }
      return true;
    } catch (error) {
      return failed(error);
    }
  };
  let open = true;
  const close = () => {
    if (open) sync.close();
    open = false;
  };
  // No flush(): the file is the browser's to keep only until it is downloaded or copied, and
  // forcing a gigabyte to the disk first would only make the user wait.
  sink.finish = async () => {
    try {
      if (held > 0) flushPiece();
    } catch (error) {
      close();
      failed(error);
      throw error;
    }
    close();
    return { file: await handle.getFile() };
  };
  sink.drop = async () => {
    close();
    await removePrivate(handle.name);
  };
  return sink;
}

async function removePrivate(name) {
  const root = await navigator.storage.getDirectory();
  await root.removeEntry(name).catch(() => {});
}

function blobSink() {
  const blobs = [];
  let pending = [];
  let pendingBytes = 0;
  const fold = () => {
    if (pending.length > 0) blobs.push(new Blob(pending));
    pending = [];
    pendingBytes = 0;
  };
  return {
    failure: null,
    write(view) {
      pending.push(view.slice());
      pendingBytes += view.length;
      if (pendingBytes >= kSinkBlobBytes) fold();
      return true;
    },
    async finish() {
      fold();
      return { file: new Blob(blobs, { type: 'model/obj' }) };
    },
    async drop() {
      blobs.length = 0;
      pending = [];
    },
  };
}

// The browser copies a whole file into the picked one itself: far faster than writing it there
// chunk by chunk through the page.
async function copyInto(picked, file) {
  const writable = await picked.createWritable();
  try {
    await writable.write(file);
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => {});
    throw error;
  }
}
