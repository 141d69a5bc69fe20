// The input's reader, a worker the page's worker starts when the page may share memory: it reads
// the chosen file through one reused buffer (a BYOB stream reader, the browser's fastest read that
// keeps no garbage; the default reader where there is none) and fills a ring of slots in shared memory, a few slots ahead of the core,
// which takes them from its synchronous reads (input_ring.js has the layout).
'use strict';
/* global ringViews, kRingSlotBytes, kRingLengths, kRingSlots, kRingWritten, kRingTaken, kRingGone,
   kRingFailed */
importScripts('input_ring.js');

// A read that has not answered by then is given up and the file read again from where it stood:
// a stream's read has been seen to stop answering part-way through a big file.
const kStallMs = 5000;

// Held globally: a reader only a local variable holds has been seen to stall.
let heldReader = null;
let byob = true; // whether this browser's file streams give BYOB readers

// A reader of file from byte at: BYOB where the browser has it, else the default reader, whose
// pieces the ring copies all the same.
function openReader(file, at) {
  const stream = file.slice(at).stream();
  if (byob) {
    try {
      return stream.getReader({ mode: 'byob' });
    } catch {
      byob = false;
    }
  }
  return stream.getReader();
}

onmessage = (e) => {
  if (e.data.fill) fill(e.data.fill);
  else postMessage({ ready: true });
};

// Fills the ring from file, from byte start, until the file ends, the reader fails, or the taker
// gives the ring up.
async function fill({ file, start, shared }) {
  const ring = ringViews(shared);
  let slot = 0;
  let filled = 0;
  let buffer = new ArrayBuffer(kRingSlotBytes);
  let at = start;
  const publish = (length) => {
    Atomics.store(ring.words, kRingLengths + (slot % kRingSlots), length);
    Atomics.store(ring.words, kRingWritten, slot + 1);
    Atomics.notify(ring.words, kRingWritten);
    ++slot;
    filled = 0;
  };
  // Waits for the slot to be free; false when the taker has gone.
  const slotFree = () => {
    for (let taken; slot - (taken = Atomics.load(ring.words, kRingTaken)) >= kRingSlots;) {
      if (Atomics.load(ring.words, kRingGone)) return false;
      Atomics.wait(ring.words, kRingTaken, taken);
    }
    return !Atomics.load(ring.words, kRingGone);
  };
  try {
    heldReader = openReader(file, start);
    while (at < file.size) {
      let timer;
      const stalled = new Promise((done) => (timer = setTimeout(() => done(null), kStallMs)));
      const read = byob ? heldReader.read(new Uint8Array(buffer)) : heldReader.read();
      const got = await Promise.race([read, stalled]);
      clearTimeout(timer);
      if (got === null) {
        heldReader.cancel().catch(() => {});
        heldReader = openReader(file, at);
        buffer = new ArrayBuffer(kRingSlotBytes); // the old one went with the read
        continue;
      }
      if (got.done) break;
      const bytes = got.value;
      for (let from = 0; from < bytes.length;) {
        if (filled === 0 && !slotFree()) return;
        const n = Math.min(bytes.length - from, kRingSlotBytes - filled);
        ring.slots.set(
          bytes.subarray(from, from + n),
          (slot % kRingSlots) * kRingSlotBytes + filled,
        );
        filled += n;
        from += n;
        if (filled === kRingSlotBytes) publish(filled);
      }
      at += bytes.length;
      if (byob) buffer = bytes.buffer;
    }
    // A file that changed since it was chosen reads short: the taker sees a failed read.
    if (filled > 0 && slotFree()) publish(filled);
    if (slotFree()) publish(at === file.size ? 0 : kRingFailed);
  } catch {
    if (slotFree()) publish(kRingFailed);
  } finally {
    if (heldReader) heldReader.cancel().catch(() => {});
    heldReader = null;
  }
}
