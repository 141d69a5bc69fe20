// The page's worker: runs figmerg's core, compiled to WebAssembly, on the chosen file. The core
// reads the file through a ring another worker fills (where the page may share memory), and its
// output goes to a file as it is made (output_sink.js), so neither this worker nor the page ever
// holds the whole input or output; the preview is gathered from the input as it passes.
'use strict';
importScripts('figmerg-core.js', 'input_ring.js', 'output_sink.js');

const kMiB = 1024 * 1024;
// The 3D preview draws the figures in the input's first this many bytes; the legend lists all.
const kPreviewBytes = 100 * kMiB;
// The filter keeps what it is deciding on (a group line's part name; with object lines on, whole
// group and object lines, and the last object line's name) in memory up to 64 KiB and the rest in
// a scratch file in the module's memory, which fails as a full disk past this size.
const kScratchBytes = 128 * kMiB;

// The module is fetched and compiled once, when the page starts this worker, so that a run needs
// no network: each run instantiates it afresh, with its own memory.
const compiled = WebAssembly.compileStreaming(fetch('figmerg-core.wasm'));
compiled.then(() => postMessage({ ready: true }), () => {});

let readerStarted = null; // the input's reader worker, started once

onmessage = (e) => {
  if (e.data.propose !== undefined) {
    propose(e.data.propose).then((proposal) => postMessage({ proposal }));
    return;
  }
  run(e.data).catch((error) => postMessage({ broke: broke(error) }));
};

function instantiate(imports, done) {
  compiled.then((module) => WebAssembly.instantiate(module, imports)).then((i) => done(i));
  return {};
}

// The output name the other programs propose, which the page offers where it asks for a name
// before the run.
async function propose(name) {
  const core = await createFigmergCore({ instantiateWasm: instantiate });
  return core.ccall('FigmergProposal', 'string', ['string'], [name]);
}

// The reader of the input: a ring another worker fills, where this one may block on shared
// memory (a page served cross-origin isolated); else none, and the module reads with
// FileReaderSync.
async function inputReader() {
  if (!self.crossOriginIsolated || typeof SharedArrayBuffer === 'undefined') return null;
  readerStarted = readerStarted || startReader();
  return ringInput(await readerStarted);
}

// A failure the core could not turn into a result: the module stopped, or the browser refused.
// The module is built without C++ exceptions, so an allocation that fails aborts it.
function broke(error) {
  const text = String((error && error.message) || error);
  return {
    memory: /memory|^Aborted\(|allocation/i.test(text),
    unreadable: Boolean(error && (error.name === 'NotReadableError' || error.name === 'NotFoundError')),
    text,
  };
}

// Hands the page the core's answers as values (src/web/figmerg_web.cpp gives their fields); the
// page says them in its own words.
async function run({ file, allParts, objects, parts, privateName, picked }) {
  const input = await inputReader();
  let sink = null;
  // The input, not the output, feeds the preview: its group lines still name each part and its
  // figure (hip:1, Box_1:3), so the view can draw props grey in every mode.
  let mesh = meshReader(kPreviewBytes);
  const core = await createFigmergCore({
    instantiateWasm: instantiate,
    onOutput: (view) => sink.write(view),
    onInput: (from, view) => mesh && from === file && mesh.add(view),
    onProgress: (percent) => postMessage({ percent }),
    readInput: input ? (from, ...read) => (from === file ? input.read(from, ...read) : null) : undefined,
    scratchBytes: kScratchBytes,
  });
  const call = (name, ...args) =>
    JSON.parse(core.ccall(name, 'string', args.map(() => 'string'), args));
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
    if (load.failed !== 'none') {
      postMessage({ partList: { name: parts.name, ...load } });
      return;
    }
  }
  try {
    sink = await openSink({ privateName, picked, expected: file.size });
  } catch (refused) {
    if (!refused.quota) throw refused;
    postMessage({ quota: refused.quota });
    return;
  }
  core.mountFile('/input', file);
  const result = JSON.parse(
    core.ccall('FigmergConsolidate', 'string', ['string', 'boolean', 'boolean'], [
      file.name,
      allParts,
      objects,
    ]),
  );
  if (input) input.close();
  const gathered = mesh;
  mesh = null; // the listing reads the file again
  const { file: output, saved } = await finishOutput(sink, result);
  postMessage({ result, blob: output, saved });
  // A file with no part group was not changed: there is nothing to list or to show.
  if (result.failed !== 'none' || result.counts.rewritten === 0) return;

  postMessage({ stage: 'listing' });
  const { listing, result: listed } = call('FigmergList', file.name);
  if (input) input.close();
  const previewed = listed.failed === 'none';
  postMessage({ listing, listed, previewed, previewBytes: kPreviewBytes });
  if (previewed) {
    postMessage({ stage: 'preview' });
    sendPreview(gathered.end());
  }
}

// Ends the output: { file } to download, or { saved } once the picked file holds it. A failed
// job's output is abandoned; a write the sink refused tells its own reason, such as a full quota.
async function finishOutput(sink, result) {
  if (result.failed === 'none') {
    try {
      return await sink.finish();
    } catch (error) {
      result.failed = 'output';
      result.why = String((error && error.message) || error);
    }
  }
  if (sink.failure) {
    result.why = sink.failure.text || result.why;
    result.quota = sink.failure.quota;
  }
  await sink.drop();
  return {};
}

// A file that went away after it was chosen looks empty to a worker until it is read: the
// browser's reason why it cannot be read, or null.
function unreadable(file) {
  try {
    // An empty slice is not looked for on disk; an empty file is.
    new FileReaderSync().readAsArrayBuffer(file.size === 0 ? file : file.slice(0, 1));
    return null;
  } catch (e) {
    return String(e.message || e).replace(/^Failed to execute .*?: /, '');
  }
}

// ---- the preview: the output's vertices and faces, grouped by their group line ---------------

function growFloats(array, need) {
  if (need <= array.length) return array;
  const grown = new Float32Array(Math.max(need, array.length * 2));
  grown.set(array);
  return grown;
}

function growInts(array, need) {
  if (need <= array.length) return array;
  const grown = new Uint32Array(Math.max(need, array.length * 2));
  grown.set(array);
  return grown;
}

// One line of OBJ text, handed over as a string of byte values.
function meshLine(mesh, line) {
  // Past the preview's share of the file, the view ends before the next group.
  if (mesh.full && line.startsWith('g ')) mesh.ended = true;
  if (mesh.ended) return;
  if (line.startsWith('v ')) {
    const f = line.trim().split(/\s+/);
    mesh.positions = growFloats(mesh.positions, mesh.vertexCount * 3 + 3);
    for (let i = 0; i < 3; ++i) mesh.positions[mesh.vertexCount * 3 + i] = Number(f[i + 1]) || 0;
    ++mesh.vertexCount;
  } else if (line.startsWith('f ')) {
    const corners = [];
    for (const token of line.trim().split(/\s+/).slice(1)) {
      const n = parseInt(token, 10);
      if (!Number.isNaN(n)) corners.push(n < 0 ? mesh.vertexCount + n : n - 1);
    }
    const g = mesh.current;
    for (let i = 1; i + 1 < corners.length; ++i) {
      g.indices = growInts(g.indices, g.count + 3);
      g.indices.set([corners[0], corners[i], corners[i + 1]], g.count);
      g.count += 3;
    }
  } else if (line.startsWith('g ')) {
    const name = utf8(line.slice(2).trim());
    if (!mesh.groups.has(name)) mesh.groups.set(name, { indices: new Uint32Array(1024), count: 0 });
    mesh.current = mesh.groups.get(name);
  }
}

// Gathers the preview from the file's bytes as they pass, up to the first group line after
// limit bytes: add(bytes) for each piece, end() for the mesh, its vertices in one array and each
// group's triangles in another.
function meshReader(limit) {
  let seen = 0;
  const mesh = {
    full: false, // past limit bytes
    ended: false, // a group line came after that: nothing more is gathered
    positions: new Float32Array(3 * 65536),
    vertexCount: 0,
    groups: new Map([['', { indices: new Uint32Array(1024), count: 0 }]]),
  };
  mesh.current = mesh.groups.get('');
  let carried = '';
  return {
    add(bytes) {
      if (mesh.ended) return;
      seen += bytes.length;
      mesh.full = seen > limit;
      let start = 0;
      for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, start)) {
        meshLine(mesh, carried + latin1(bytes, start, i));
        carried = '';
        start = i + 1;
      }
      carried += latin1(bytes, start, bytes.length);
    },
    end() {
      meshLine(mesh, carried);
      carried = '';
      return mesh;
    },
  };
}

// A group name's bytes as the text they spell, or as they are when they are not UTF-8.
function utf8(bytes) {
  try {
    return decodeURIComponent(escape(bytes));
  } catch (e) {
    return bytes;
  }
}

function latin1(bytes, start, end) {
  let s = '';
  const kStep = 8192;
  for (let i = start; i < end; i += kStep) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(end, i + kStep)));
  }
  return s;
}

function sendPreview(mesh) {
  const groups = [];
  let total = 0;
  for (const [name, g] of mesh.groups) {
    if (g.count === 0) continue;
    groups.push({ name, start: total, count: g.count });
    total += g.count;
  }
  const indices = new Uint32Array(total);
  let at = 0;
  for (const g of mesh.groups.values()) {
    indices.set(g.indices.subarray(0, g.count), at);
    at += g.count;
  }
  const positions = mesh.positions.slice(0, mesh.vertexCount * 3);
  for (let i = 0; i < indices.length; ++i) {
    if (indices[i] >= mesh.vertexCount) indices[i] = 0;  // a face naming a vertex not given
  }
  postMessage({ preview: { positions, indices, groups, partial: mesh.ended } },
    [positions.buffer, indices.buffer]);
}
