// The core's output on its way to the disk through shared memory: the core's worker puts each
// chunk into a ring of slots as the core makes it, and another worker (writer.js) writes the full
// slots to the file meanwhile, so that filtering and writing go on at once. The ring's words: the
// slots put and written so far, the writer's state, then each slot's length (0 ends the output).
'use strict';
/* exported kOutSlots, kOutSlotBytes, kOutPut, kOutWritten, kOutState, kOutLengths, kOutWriting, kOutFailed, kOutGone, kOutClosed, kOutWaitMs, outRingViews, newOutRing */

const kOutSlots = 4;
const kOutSlotBytes = 4 * 1024 * 1024;
const kOutPut = 0;
const kOutWritten = 1;
const kOutState = 2;
const kOutLengths = 3;
// The writer's states.
const kOutWriting = 0;
const kOutFailed = 1; // a write failed: nothing more is taken
const kOutGone = 2; // the core's side gave the output up
const kOutClosed = 3; // the writer has closed the file
// A writer that takes nothing for this long has stopped answering.
const kOutWaitMs = 120000;

function outRingViews(shared) {
  const wordBytes = (kOutLengths + kOutSlots) * 4;
  return {
    words: new Int32Array(shared, 0, kOutLengths + kOutSlots),
    slots: new Uint8Array(shared, wordBytes, kOutSlots * kOutSlotBytes),
  };
}

function newOutRing() {
  return new SharedArrayBuffer((kOutLengths + kOutSlots) * 4 + kOutSlots * kOutSlotBytes);
}
