// Where the core's output goes as it is made, never gathered in this worker: a file in the
// origin's private storage written through a synchronous handle, which the page offers to save
// once it is finished; where the browser has no such handles, Blobs in its blob store.

// The output is written in pieces of this size: far fewer writes than the core's own chunks.
const kSinkPieceBytes = 4 * 1024 * 1024;
// Without sync handles, Blobs of about this size hold the output.
const kSinkBlobBytes = 16 * 1024 * 1024;

// Opens the output. privateName: the file to make in private storage; expected: the bytes the
// output may need. Returns a sink: write(view) takes a chunk at once and says whether it was
// taken, failure then saying why ({ quota: { needed, free } } or { text }); finish() ends the
// output and gives { file }, the finished result; drop() abandons it; way names where the output
// goes. streamable: where there is no private file, the result can be streamed to the download
// by running the job again then (worker.js), so the output is only measured now, not kept: its
// file is then { streamed: true, size }. Throws { quota } when storage is too small.
export async function openSink({ privateName, expected, streamable = false }) {
  const handle = await privateHandle(privateName);
  if (!handle) return streamable ? measuringSink() : blobSink();
  const free = await enoughRoom(handle, expected);
  let sync;
  try {
    sync = await handle.createSyncAccessHandle();
  } catch {
    // A browser may offer the handles and refuse them ("Backend does not support this
    // operation"): the output then takes the way of a browser without them.
    await removePrivate(handle.name);
    return streamable ? measuringSink() : blobSink();
  }
  return privateSink(handle, sync, expected, free);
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

// Refuses, with both sizes, a private storage too small for the output.
async function enoughRoom(handle, expected) {
  const free = await storageFree();
  if (free < expected) {
    await removePrivate(handle.name);
    throw { quota: { needed: expected, free } };
  }
  return free;
}

async function privateSink(handle, sync, expected, free) {
  try {
    // The output's likely size at once: writes that extend a file ask the browser for room each
    // time, which made them several times slower. The end cuts it to the output's length.
    sync.truncate(expected);
  } catch (error) {
    sync.close();
    await removePrivate(handle.name);
    if (error && error.name === 'QuotaExceededError') throw { quota: { needed: expected, free } };
    throw error;
  }
  const piece = new Uint8Array(kSinkPieceBytes);
  let held = 0;
  let at = 0;
  const sink = { failure: null, way: 'a private file (sync access handle)' };
  // A write may take less than it is given: the rest is written after it.
  const flushPiece = () => {
    for (let done = 0; done < held;) {
      const n = sync.write(piece.subarray(done, held), { at });
      if (!(n > 0)) throw new Error('the browser wrote nothing');
      done += n;
      at += n;
    }
    held = 0;
  };
  const failed = (error) => {
    sink.failure =
      error && error.name === 'QuotaExceededError'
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
      sync.truncate(at);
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
    way: 'Blobs',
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

// Keeps nothing of the output but its size: the download runs the job again and streams it.
function measuringSink() {
  let size = 0;
  return {
    failure: null,
    way: 'streamed to the download when saved (measured now, kept nowhere)',
    write(view) {
      size += view.length;
      return true;
    },
    async finish() {
      return { file: { streamed: true, size } };
    },
    async drop() {},
  };
}
