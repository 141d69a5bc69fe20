// The chosen file read ahead of the core by another worker (reader.js) into shared memory: a ring
// of slots, each with its length, and counts of the slots written and taken. The core's worker
// takes the bytes through synchronous reads, waiting when the reader is behind, so the file is
// read while the core filters and no read leaves garbage behind.
'use strict';
/* exported ringInput */

const kRingSlots = 8;
const kRingSlotBytes = 1024 * 1024;
// The ring's words: the slots written and taken so far, whether the taker has given the ring up,
// then each slot's length: the bytes it holds, 0 at the end of the file, kRingFailed when the
// file could not be read.
const kRingWritten = 0;
const kRingTaken = 1;
const kRingGone = 2;
const kRingLengths = 3;
const kRingFailed = -1;
// The reader restarts a read that stalls after a few seconds; past this the taker gives up.
const kRingWaitMs = 120000;

function ringViews(shared) {
  const wordBytes = (kRingLengths + kRingSlots) * 4;
  return {
    words: new Int32Array(shared, 0, kRingLengths + kRingSlots),
    slots: new Uint8Array(shared, wordBytes, kRingSlots * kRingSlotBytes),
  };
}

// The taker's side: read(file, position, into, offset, length) copies up to length bytes of file
// from position into into at offset, and returns how many, 0 at the end; it throws when the file
// cannot be read. Reads that follow one another are served from the ring; any other position
// starts the reader again from there. reader is a started reader.js worker.
function ringInput(reader) {
  let ring = null; // { file, at, slot, from, shared views }
  const giveUp = () => {
    if (!ring) return;
    Atomics.store(ring.words, kRingGone, 1);
    Atomics.notify(ring.words, kRingTaken);
    ring = null;
  };
  const start = (file, position) => {
    giveUp();
    const shared = new SharedArrayBuffer(
      (kRingLengths + kRingSlots) * 4 + kRingSlots * kRingSlotBytes,
    );
    ring = { file, at: position, slot: 0, from: 0, ...ringViews(shared) };
    reader.postMessage({ fill: { file, start: position, shared } });
  };
  const read = (file, position, into, offset, length) => {
    if (!ring || ring.file !== file || ring.at !== position) start(file, position);
    const r = ring;
    for (let written; (written = Atomics.load(r.words, kRingWritten)) <= r.slot;) {
      if (Atomics.wait(r.words, kRingWritten, written, kRingWaitMs) === 'timed-out') {
        giveUp();
        throw new Error('the file stopped being read');
      }
    }
    const held = Atomics.load(r.words, kRingLengths + (r.slot % kRingSlots));
    if (held === kRingFailed) {
      giveUp();
      throw new Error('the file could not be read');
    }
    if (held === 0) return 0;
    const n = Math.min(length, held - r.from);
    const base = (r.slot % kRingSlots) * kRingSlotBytes + r.from;
    into.set(r.slots.subarray(base, base + n), offset);
    r.from += n;
    r.at += n;
    if (r.from === held) {
      ++r.slot;
      r.from = 0;
      Atomics.store(r.words, kRingTaken, r.slot);
      Atomics.notify(r.words, kRingTaken);
    }
    return n;
  };
  return { read, close: giveUp };
}
