// Where the core's output goes as it is made, never gathered in this worker: a file in the
// origin's private storage written through a synchronous handle (by a writer worker of its own
// where the page may share memory, so that filtering and writing go on at once; else by this
// one), which the page offers to save once it is finished; where the browser has no such
// handles, Blobs in its blob store.
'use strict';
/* global newOutRing, outRingViews, kOutWritten, kOutSlots, kOutState, kOutWriting, kOutWaitMs,
   kOutLengths, kOutPut, kOutSlotBytes, kOutGone */
/* exported openSink */

// The output is written in pieces of this size: far fewer writes than the core's own chunks.
const kSinkPieceBytes = 4 * 1024 * 1024;
// Without sync handles, Blobs of about this size hold the output.
const kSinkBlobBytes = 16 * 1024 * 1024;

// Opens the output. privateName: the file to make in private storage; expected: the bytes the
// output may need; writer: a started writer.js worker, or null. Returns a sink: write(view) takes
// a chunk at once and says whether it was taken; failure then says why ({ quota: { needed, free }
// } or { text }), once settle() has ended; finish() ends the output and gives { file }, the
// finished result; drop() abandons it. Throws { quota } when storage is too small.
async function openSink({ privateName, expected, writer }) {
  const handle = await privateHandle(privateName);
  if (!handle) return blobSink();
  if (writer) return ringSink(handle, expected, writer);
  return privateSink(handle, expected);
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

// The output through the ring to the writer worker, which writes it while the core goes on.
async function ringSink(handle, expected, writer) {
  const free = await enoughRoom(handle, expected);
  const shared = newOutRing();
  const ring = outRingViews(shared);
  // The writer's first word says whether it opened the file, its last how the writing went.
  let closedWith;
  const writerClosed = new Promise((done) => (closedWith = done));
  const opened = await new Promise((done) => {
    writer.onmessage = (e) => (e.data.closed ? closedWith(e.data) : done(e.data));
    writer.postMessage({ open: { name: handle.name, shared, expected } });
  });
  if (!opened.opened) {
    await removePrivate(handle.name);
    if (opened.failure.quota) throw { quota: { needed: expected, free } };
    throw new Error(opened.failure.text);
  }
  let slot = 0;
  let held = 0;
  let ended = false;
  const sink = { failure: null };
  // Waits for a free slot; false when the writer has failed.
  const slotFree = () => {
    for (let written; slot - (written = Atomics.load(ring.words, kOutWritten)) >= kOutSlots;) {
      if (Atomics.load(ring.words, kOutState) !== kOutWriting) return false;
      if (Atomics.wait(ring.words, kOutWritten, written, kOutWaitMs) === 'timed-out') return false;
    }
    return Atomics.load(ring.words, kOutState) === kOutWriting;
  };
  const publish = (length) => {
    Atomics.store(ring.words, kOutLengths + (slot % kOutSlots), length);
    ++slot;
    Atomics.store(ring.words, kOutPut, slot);
    Atomics.notify(ring.words, kOutPut);
    held = 0;
  };
  sink.write = (view) => {
    for (let from = 0; from < view.length;) {
      if (held === 0 && !slotFree()) return false;
      const n = Math.min(view.length - from, kOutSlotBytes - held);
      ring.slots.set(view.subarray(from, from + n), (slot % kOutSlots) * kOutSlotBytes + held);
      held += n;
      from += n;
      if (held === kOutSlotBytes) publish(held);
    }
    return true;
  };
  // The writer's account once it has closed the file: the failure of a write, if one failed.
  sink.settle = async () => {
    const { failure } = await writerClosed;
    if (failure) {
      sink.failure = failure.quota ? { quota: { needed: expected, free } } : { text: failure.text };
    }
  };
  sink.finish = async () => {
    if (!ended) {
      ended = true;
      if (held > 0 && slotFree()) publish(held);
      if (slotFree()) publish(0);
    }
    await sink.settle();
    if (sink.failure) throw new Error(sink.failure.text || 'private storage is full');
    return { file: await handle.getFile() };
  };
  sink.drop = async () => {
    if (!ended) {
      ended = true;
      Atomics.store(ring.words, kOutState, kOutGone);
      Atomics.notify(ring.words, kOutPut);
    }
    await sink.settle();
    await removePrivate(handle.name);
  };
  return sink;
}

async function privateSink(handle, expected) {
  const free = await enoughRoom(handle, expected);
  const sync = await handle.createSyncAccessHandle();
  try {
    // The output's likely size at once, as writer.js gives it: writes that extend a file ask the
    // browser for room each time. The end cuts it to the output's length.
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
  const sink = { failure: null };
  const flushPiece = () => {
    at += sync.write(piece.subarray(0, held), { at });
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
