// The output's writer, a worker the page's worker starts where the page may share memory: it
// opens the run's file in the origin's private storage through a synchronous handle and writes
// each slot of the output ring (output_ring.js) as the core's worker fills it, until the output
// ends or is given up; then it closes the file and says how it went.
'use strict';
/* global outRingViews, kOutState, kOutFailed, kOutClosed, kOutPut, kOutGone, kOutWaitMs, kOutLengths,
   kOutSlots, kOutSlotBytes, kOutWritten */
importScripts('output_ring.js');

onmessage = async (e) => {
  const open = e.data.open;
  if (!open) {
    postMessage({ ready: true });
    return;
  }
  let sync;
  try {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle(open.name, { create: true });
    sync = await handle.createSyncAccessHandle();
    // The output's likely size (the input's) at once: writes that extend a file ask the browser
    // for room each time, which made them several times slower. Whatever the file held is
    // overwritten or cut off at the end; a longer output extends it as before.
    sync.truncate(open.expected);
  } catch (error) {
    if (sync) sync.close(); // else the page's worker could not delete the file
    postMessage({ opened: false, failure: failureOf(error) });
    return;
  }
  postMessage({ opened: true });
  const ring = outRingViews(open.shared);
  const failure = drain(sync, ring);
  try {
    sync.close();
  } catch {
    // Closing a file this worker only wrote loses nothing it had not written already.
  }
  Atomics.store(ring.words, kOutState, failure ? kOutFailed : kOutClosed);
  Atomics.notify(ring.words, kOutState);
  postMessage({ closed: true, failure });
};

// Writes the ring's slots in order until the end of the output or the core's side giving it up;
// the failure of a write, or null.
function drain(sync, ring) {
  let slot = 0;
  let at = 0;
  for (;;) {
    for (let put; (put = Atomics.load(ring.words, kOutPut)) <= slot;) {
      if (Atomics.load(ring.words, kOutState) === kOutGone) return null;
      Atomics.wait(ring.words, kOutPut, put, kOutWaitMs);
    }
    if (Atomics.load(ring.words, kOutState) === kOutGone) return null;
    const length = Atomics.load(ring.words, kOutLengths + (slot % kOutSlots));
    if (length === 0) return endAt(sync, at);
    const base = (slot % kOutSlots) * kOutSlotBytes;
    try {
      for (let done = 0; done < length;) {
        const n = sync.write(ring.slots.subarray(base + done, base + length), { at: at + done });
        if (n <= 0) throw new Error('the browser wrote nothing');
        done += n;
      }
    } catch (error) {
      Atomics.store(ring.words, kOutState, kOutFailed);
      Atomics.notify(ring.words, kOutWritten);
      return failureOf(error);
    }
    at += length;
    ++slot;
    Atomics.store(ring.words, kOutWritten, slot);
    Atomics.notify(ring.words, kOutWritten);
  }
}

// Cuts the file to the output's length; the failure, or null.
function endAt(sync, at) {
  try {
    sync.truncate(at);
    return null;
  } catch (error) {
    return failureOf(error);
  }
}

function failureOf(error) {
  return error && error.name === 'QuotaExceededError'
    ? { quota: true }
    : { text: String((error && error.message) || error) };
}
