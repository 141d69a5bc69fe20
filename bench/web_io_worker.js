// The worker of bench/web_io.mjs: reads the chosen file, or writes a file of its size, one way at
// a time as the page asks, and answers with the seconds it took. Run as a second worker with
// role "reader", it fills a shared ring that the first one takes from, blocking as a core's
// synchronous read would.
'use strict';

const kMiB = 1024 * 1024;
const kStallMs = 5000; // a BYOB read that has not answered by then is started again
// The shared ring: its slots, and the words that count slots written and taken.
const kSlots = 8;
const kSlotBytes = 1 * kMiB;
const kWritten = 0;
const kTaken = 1;
const kLengths = 2; // one word a slot from here on

// Held globally: a reader only a local variable holds has been seen to stall.
let heldReader = null;
let checksum = 0;

// What a consumer does with the bytes at least: look at them, so no read is optimised away.
function touch(bytes) {
  for (let i = 0; i < bytes.length; i += 4096) checksum = (checksum + bytes[i]) | 0;
}

function timed(work) {
  return async (...args) => {
    const started = performance.now();
    const extra = await work(...args);
    return { seconds: (performance.now() - started) / 1000, ...extra };
  };
}

async function readFileReaderSync(file, slice) {
  const reader = new FileReaderSync();
  for (let at = 0; at < file.size; at += slice) {
    touch(new Uint8Array(reader.readAsArrayBuffer(file.slice(at, at + slice))));
  }
}

async function readArrayBuffer(file, slice) {
  for (let at = 0; at < file.size; at += slice) {
    touch(new Uint8Array(await file.slice(at, at + slice).arrayBuffer()));
  }
}

async function readDefault(file) {
  heldReader = file.stream().getReader();
  for (;;) {
    const { done, value } = await heldReader.read();
    if (done) break;
    touch(value);
  }
  heldReader = null;
}

// BYOB reads into one buffer, each watched: a read that stalls is given up and the file read
// again from where it stood. Calls take(bytes) for each read; returns the restarts.
async function readByob(file, bufferBytes, take) {
  let buffer = new ArrayBuffer(bufferBytes);
  let at = 0;
  let restarts = 0;
  heldReader = file.stream().getReader({ mode: 'byob' });
  while (at < file.size) {
    let timer;
    const stalled = new Promise((done) => (timer = setTimeout(() => done(null), kStallMs)));
    const got = await Promise.race([heldReader.read(new Uint8Array(buffer)), stalled]);
    clearTimeout(timer);
    if (got === null) {
      ++restarts;
      heldReader.cancel().catch(() => {});
      heldReader = file.slice(at).stream().getReader({ mode: 'byob' });
      buffer = new ArrayBuffer(bufferBytes); // the old one went with the read
      continue;
    }
    if (got.done) break;
    take(got.value);
    at += got.value.length;
    buffer = got.value.buffer;
  }
  heldReader = null;
  return { restarts };
}

// The reader's side of the ring: BYOB reads gathered into slots.
async function fillRing(file, shared) {
  const words = new Int32Array(shared, 0, kLengths + kSlots);
  const slots = new Uint8Array(shared, (kLengths + kSlots) * 4);
  let slot = 0;
  let filled = 0;
  const publish = () => {
    Atomics.store(words, kLengths + (slot % kSlots), filled);
    Atomics.add(words, kWritten, 1);
    Atomics.notify(words, kWritten);
    ++slot;
    filled = 0;
  };
  const take = (bytes) => {
    for (let from = 0; from < bytes.length;) {
      if (filled === 0) {
        // Wait for the slot to be free.
        for (let taken; slot - (taken = Atomics.load(words, kTaken)) >= kSlots;) {
          Atomics.wait(words, kTaken, taken);
        }
      }
      const n = Math.min(bytes.length - from, kSlotBytes - filled);
      slots.set(bytes.subarray(from, from + n), (slot % kSlots) * kSlotBytes + filled);
      filled += n;
      from += n;
      if (filled === kSlotBytes) publish();
    }
  };
  const extra = await readByob(file, kSlotBytes, take);
  if (filled > 0) publish();
  Atomics.store(words, kLengths + (slot % kSlots), 0); // an empty slot: the end
  Atomics.add(words, kWritten, 1);
  Atomics.notify(words, kWritten);
  return extra;
}

// The taker's side: waits for each slot and copies it out, as into a module's heap.
async function readRing(file) {
  const shared = new SharedArrayBuffer((kLengths + kSlots) * 4 + kSlots * kSlotBytes);
  const words = new Int32Array(shared, 0, kLengths + kSlots);
  const slots = new Uint8Array(shared, (kLengths + kSlots) * 4);
  const heap = new Uint8Array(kSlotBytes);
  // A worker started from a worker is set going by this one's event loop: it must have started
  // before this one blocks.
  const reader = new Worker('web_io_worker.js');
  await new Promise((resolve) => {
    reader.onmessage = resolve;
    reader.postMessage({ role: 'hello' });
  });
  const done = new Promise((resolve) => (reader.onmessage = (e) => resolve(e.data)));
  reader.postMessage({ role: 'reader', file, shared });
  let waits = 0;
  for (let slot = 0; ; ++slot) {
    for (let written; (written = Atomics.load(words, kWritten)) <= slot;) {
      ++waits;
      Atomics.wait(words, kWritten, written);
    }
    const n = Atomics.load(words, kLengths + (slot % kSlots));
    if (n === 0) break;
    heap.set(slots.subarray((slot % kSlots) * kSlotBytes, (slot % kSlots) * kSlotBytes + n));
    touch(heap.subarray(0, n));
    Atomics.store(words, kTaken, slot + 1);
    Atomics.notify(words, kTaken);
  }
  const extra = await done;
  reader.terminate();
  return { waits, ...extra };
}

// ---- writing: a file of the input's size in chunks of the core's output size ------------------

function* chunks(size, chunkBytes) {
  const pattern = new Uint8Array(chunkBytes);
  for (let i = 0; i < pattern.length; ++i) pattern[i] = 32 + (i % 90);
  for (let at = 0; at < size; at += chunkBytes) {
    pattern[0] = at & 0xff; // each chunk its own, as the core's are
    yield pattern.subarray(0, Math.min(chunkBytes, size - at));
  }
}

// Today's way: chunks copied and folded into Blobs every 16 MiB.
async function writeBlobs(size, chunkBytes) {
  const blobs = [];
  let pending = [];
  let pendingBytes = 0;
  for (const view of chunks(size, chunkBytes)) {
    pending.push(view.slice());
    pendingBytes += view.length;
    if (pendingBytes >= 16 * kMiB) {
      blobs.push(new Blob(pending));
      pending = [];
      pendingBytes = 0;
    }
  }
  blobs.push(new Blob(pending));
  return { file: new Blob(blobs) };
}

async function privateFile(name) {
  const root = await navigator.storage.getDirectory();
  return root.getFileHandle(name, { create: true });
}

// Without flush(), as the page writes: the file is only kept until it is downloaded or copied.
// presized: the file is given its whole size first, so that the writes never extend it.
async function writeSyncHandle(handle, size, chunkBytes, presized = false) {
  const sync = await handle.createSyncAccessHandle();
  try {
    sync.truncate(presized ? size : 0);
    let at = 0;
    for (const view of chunks(size, chunkBytes)) at += sync.write(view, { at });
  } finally {
    sync.close();
  }
}

async function writeOpfsSync(size, chunkBytes, presized = false) {
  const handle = await privateFile('bench-sync.obj');
  await writeSyncHandle(handle, size, chunkBytes, presized);
  return { file: await handle.getFile() };
}

// The way to a picked file: its writable stream, chunk by chunk (a private file stands in).
async function writeWritable(size, chunkBytes) {
  const handle = await privateFile('bench-picked.obj');
  const writable = await handle.createWritable();
  for (const view of chunks(size, chunkBytes)) await writable.write(view);
  await writable.close();
}

// The other way to a picked file: a private file through the sync handle, then handed to the
// picked file's writable stream as one File, which the browser copies itself.
async function writeCopy(size, chunkBytes) {
  const temp = await privateFile('bench-sync.obj');
  await writeSyncHandle(temp, size, chunkBytes);
  const written = performance.now();
  const handle = await privateFile('bench-picked.obj');
  const writable = await handle.createWritable();
  await writable.write(await temp.getFile());
  await writable.close();
  return { copySeconds: (performance.now() - written) / 1000 };
}

async function clearPrivate() {
  const root = await navigator.storage.getDirectory();
  for await (const name of root.keys()) await root.removeEntry(name).catch(() => {});
}

const kMethods = {
  frs: timed(readFileReaderSync),
  arraybuffer: timed(readArrayBuffer),
  default: timed(readDefault),
  byob: timed((file, bytes) => readByob(file, bytes, touch)),
  ring: timed(readRing),
  blobs: timed(writeBlobs),
  'opfs-sync': timed(writeOpfsSync),
  'opfs-presized': timed((size, chunkBytes) => writeOpfsSync(size, chunkBytes, true)),
  writable: timed(writeWritable),
  copy: timed(writeCopy),
};

onmessage = async (e) => {
  const m = e.data;
  try {
    if (m.role === 'hello') {
      postMessage({});
      return;
    }
    if (m.role === 'reader') {
      postMessage(await fillRing(m.file, m.shared));
      return;
    }
    if (m.method === 'clear') {
      await clearPrivate();
      postMessage({});
      return;
    }
    const method = kMethods[m.method];
    const answer = m.file ? await method(m.file, m.arg) : await method(m.size, m.arg);
    if (self.gc) self.gc();
    postMessage(answer);
  } catch (error) {
    postMessage({ error: `${error.name}: ${error.message}` });
  }
};
