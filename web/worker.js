// The page's worker: runs figmerg's core, compiled to WebAssembly, on the chosen file. It reads
// the file in chunks (file_chunks.js) and pushes each into the core's job, whose output goes to a
// file as it is made (output_sink.js), so neither this worker nor the page ever holds the whole
// input or output. Between chunks it hears the page: a stop asked for ends the job after the
// chunk at hand. The preview is read from the input as it passes, by a worker of its own
// (preview_worker.js), which the page starts and this one feeds through a port.
import createFigmergCore from './figmerg-core.js';
import { fileChunks } from './file_chunks.js';
import { packListing } from './listing.js';
import { kFailedNone, kFailedOutput } from './messages.js';
import { openSink } from './output_sink.js';

const kMiB = 1024 * 1024;
// The filter keeps what it is deciding on (a group line's part name; with object lines on, whole
// group and object lines, and the last object line's name) in memory up to 64 KiB and the rest in
// a scratch file in the module's memory, which fails as a full disk past this size.
const kScratchBytes = 128 * kMiB;

// The module is fetched and compiled once, when the page starts this worker, so that a run needs
// no network: each run instantiates it afresh, with its own memory.
const compiled = WebAssembly.compileStreaming(fetch('figmerg-core.wasm'));
compiled.then(
  () => postMessage({ ready: true }),
  () => {},
);

// The run going on: { id, core, reading, stopped }; runs asked for meanwhile wait their turn.
let current = null;
let runs = Promise.resolve();

onmessage = (e) => {
  const { stop } = e.data;
  if (stop !== undefined) {
    if (current && current.id === stop) stopRun(current);
    return;
  }
  const job = e.data.streamTo ? () => streamRun(e.data, e.ports[0]) : () => run(e.data);
  runs = runs.then(() => job().catch((error) => postMessage({ broke: broke(error) })));
};

// The job hears of the stop before it takes its next chunk; a read that is waiting ends now.
function stopRun(r) {
  r.stopped = true;
  if (r.core) r.core._FigmergStop();
  if (r.reading) r.reading.cancel();
}

function instantiate(imports, done) {
  compiled.then((module) => WebAssembly.instantiate(module, imports)).then((i) => done(i));
  return {};
}

// Hands the preview's worker (through port, where the page gave one) copies of the file's bytes
// as the run reads them. It answers with the bytes it has read: past kSkimBacklog bytes not read
// yet, the pieces are marked to be skimmed, and past kMostBacklog the run waits for it, so that
// the copies waiting for it never grow with the file; a run stopped, or a preview that answers
// nothing for kLongestWaitMs, waits no more, and the preview is told it was cut short. close()
// takes no more; end() tells it the file is over, and the listing's figures.
const kSkimBacklog = 8 * kMiB;
const kMostBacklog = 16 * kMiB;
const kLongestWaitMs = 30000;
const kWaitStepMs = 20;

function previewFeed(port, stopped) {
  let open = Boolean(port);
  let cut = false;
  let sent = 0;
  let read = 0;
  if (port) {
    port.onmessage = (e) => (read = e.data.read);
    port.postMessage({ start: true });
  }
  return {
    // Resolves once the run may go on.
    async add(view) {
      if (!open) return;
      const bytes = view.slice();
      port.postMessage({ bytes, skim: sent - read > kSkimBacklog }, [bytes.buffer]);
      sent += bytes.length;
      let since = Date.now(); // the preview's last answer
      while (sent - read > kMostBacklog) {
        if (stopped() || Date.now() - since > kLongestWaitMs) {
          open = false;
          cut = true;
          return;
        }
        const before = read;
        await new Promise((done) => setTimeout(done, kWaitStepMs));
        if (read !== before) since = Date.now();
      }
    },
    close() {
      open = false;
    },
    // figures: the listing's, whose names and props the view colours by.
    end(figures) {
      open = false;
      port?.postMessage({ end: true, cut, figures: figures.map((f) => [f.text, f.props]) });
    },
  };
}

// A failure the core could not turn into a result: the module stopped, or the browser refused.
// The module is built without C++ exceptions, so an allocation that fails aborts it.
function broke(error) {
  const text = String((error && error.message) || error);
  const gone = readFailure(error);
  return {
    memory: /memory|^Aborted\(|allocation/i.test(text),
    unreadable: gone !== null,
    text: gone ?? text,
  };
}

// The browser's failures to read a chosen file, in this page's words: its own words for these
// blame permissions, which is not what happened.
const kReadFailures = {
  NotFoundError: 'it is no longer where it was chosen from',
  NotReadableError: 'it has changed since it was chosen: choose it again',
};

// Why a chosen file could not be read, or null when error is not about reading it.
function readFailure(error) {
  return (error && kReadFailures[error.name]) || null;
}

// Hands the page the core's answers as values (src/web/figmerg_web.cpp gives their fields); the
// page says them in its own words.
async function run({
  id,
  file,
  allParts,
  objects,
  parts,
  privateName,
  streamable,
  previewPort = null,
}) {
  const r = { id, core: null, reading: null, stopped: false };
  current = r;
  try {
    await runJob(r, { file, allParts, objects, parts, privateName, streamable, previewPort });
  } finally {
    current = null;
  }
}

async function runJob(r, { file, allParts, objects, parts, privateName, streamable, previewPort }) {
  let sink = null;
  // The input, not the output, feeds the preview: its group lines still name each part and its
  // figure (hip:1, Box_1:3), so the view can draw props grey in every mode.
  const mesh = previewFeed(previewPort, () => r.stopped);
  const core = await createFigmergCore({
    instantiateWasm: instantiate,
    onOutput: (view) => sink.write(view),
    onProgress: (percent) => postMessage({ percent }),
    scratchBytes: kScratchBytes,
  });
  r.core = core;
  const call = (name, ...args) =>
    JSON.parse(
      core.ccall(
        name,
        'string',
        args.map(() => 'string'),
        args,
      ),
    );
  const proposal = core.ccall('FigmergProposal', 'string', ['string'], [file.name]);
  const isObj = core.ccall('FigmergIsObj', 'boolean', ['string'], [file.name]);
  postMessage({ started: { proposal, isObj, scratchBytes: kScratchBytes } });

  for (const chosen of parts ? [parts, file] : [file]) {
    const why = unreadable(chosen);
    if (why) {
      postMessage({ unreadable: { name: chosen.name, why } });
      return;
    }
  }
  if (parts) {
    core.mountFile('/parts', parts);
    const load = call('FigmergLoadParts', parts.name);
    if (load.failed !== kFailedNone) {
      postMessage({ partList: { name: parts.name, ...load } });
      return;
    }
  }
  try {
    sink = await openSink({ privateName, expected: file.size, streamable });
  } catch (refused) {
    if (!refused.quota) throw refused;
    postMessage({ quota: refused.quota });
    return;
  }
  core.ccall(
    'FigmergBegin',
    null,
    ['number', 'boolean', 'boolean'],
    [file.size, allParts, objects],
  );
  if (r.stopped) core._FigmergStop(); // asked for while the module was made
  const read = await pushFile(r, core, file, (chunk) => mesh.add(chunk));
  // Which ways this browser gave, for whoever looks at the page: the tests print them.
  postMessage({ ways: { read: r.reading.way, write: sink.way } });
  const result = endJob(core, read);
  mesh.close();
  const listing = result.listing;
  delete result.listing;
  const { file: output } = await finishOutput(sink, result);
  postMessage({ result, blob: output });
  // A file with no part group was not changed: there is nothing to list or to show.
  if (result.failed !== kFailedNone || result.counts.rewritten === 0) return;
  // A listing the module had no room for is none (figmerg_web.cpp): no legend, a view in grey.
  if (listing) {
    const packed = packListing(listing);
    postMessage({ listing: packed, listed: result, previewed: true }, [
      packed.numbers.buffer,
      packed.propEnds.buffer,
    ]);
  }
  postMessage({ stage: 'preview' });
  mesh.end(listing?.figures ?? []);
  postMessage({ preview: true });
}

// Reads file to its end, or until the job wants no more or a stop, pushing each chunk into the
// job once beforeEach(chunk) has settled (the run hands it to the preview; a streamed download
// sends what the last chunk made). Returns { failed, why }: why the file could not be read to
// its end, in this page's words.
async function pushFile(r, core, file, beforeEach) {
  r.reading = fileChunks(file);
  try {
    for await (const chunk of r.reading.chunks) {
      await beforeEach(chunk);
      if (!core.pushInput(chunk)) break;
    }
    return { failed: false, why: '' };
  } catch (error) {
    return { failed: true, why: readFailure(error) ?? String((error && error.message) || error) };
  } finally {
    r.reading.cancel();
  }
}

// Ends the job once its input is over (read: pushFile's answer): its result.
function endJob(core, read) {
  return JSON.parse(
    core.ccall('FigmergEnd', 'string', ['boolean', 'string'], [read.failed, read.why]),
  );
}

// Ends the output: { file }, the finished result to offer. A failed job's output, and that of a
// file with no part group (a copy, which the page does not offer), is abandoned; a write the sink
// refused tells its own reason, such as a full quota.
async function finishOutput(sink, result) {
  if (result.failed === kFailedNone && result.counts.rewritten > 0) {
    try {
      return await sink.finish();
    } catch (error) {
      result.failed = kFailedOutput;
      result.why = String((error && error.message) || error);
    }
  }
  await sink.drop();
  if (sink.failure) {
    result.why = sink.failure.text || result.why;
    result.quota = sink.failure.quota;
  }
  return {};
}

// A file that went away or changed after it was chosen looks as it was to a worker until it is
// read: why it cannot be read, or null.
function unreadable(file) {
  try {
    // An empty slice is not looked for on disk; an empty file is.
    new FileReaderSync().readAsArrayBuffer(file.size === 0 ? file : file.slice(0, 1));
    return null;
  } catch (e) {
    return readFailure(e) ?? String(e.message || e).replace(/^Failed to execute .*?: /, '');
  }
}

// Runs a finished result's job again for its download, where the browser gave no private file to
// keep it in: the output goes to port (the service worker's download) piece by piece, each batch
// only when the download asks for more ({ more }), so nothing but the pieces of one input chunk
// is held. Ends with { end } or { failed }; { cancel } (the download stopped) stops the job.
async function streamRun({ streamTo: { file, allParts, objects, parts } }, port) {
  // Stopped as a run is: the download's end stops the job after the chunk at hand.
  const r = { core: null, reading: null, stopped: false };
  let pieces = [];
  let wanted = 0; // the download's asks not yet answered
  let wake = null;
  port.onmessage = (e) => {
    if (e.data.cancel) stopRun(r);
    else ++wanted;
    wake?.();
  };
  const send = async (message) => {
    while (wanted === 0 && !r.stopped) await new Promise((done) => (wake = done));
    if (r.stopped) return;
    --wanted;
    port.postMessage(
      message,
      (message.pieces || []).map((piece) => piece.buffer),
    );
  };
  // The pieces the last chunk made go before the next chunk is taken.
  const sendPieces = async () => {
    if (pieces.length === 0) return;
    const batch = pieces;
    pieces = [];
    await send({ pieces: batch });
  };
  const core = await createFigmergCore({
    instantiateWasm: instantiate,
    onOutput: (view) => {
      pieces.push(view.slice());
      return true;
    },
    scratchBytes: kScratchBytes,
  });
  r.core = core;
  if (parts) {
    core.mountFile('/parts', parts);
    core.ccall('FigmergLoadParts', 'string', ['string'], [parts.name]);
  }
  core.ccall(
    'FigmergBegin',
    null,
    ['number', 'boolean', 'boolean'],
    [file.size, allParts, objects],
  );
  const result = endJob(core, await pushFile(r, core, file, sendPieces));
  if (r.stopped) return;
  if (result.failed === kFailedNone) await send({ pieces, end: true });
  else await send({ failed: result.why || result.failed });
}
