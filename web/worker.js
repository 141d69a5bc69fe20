// The page's worker: runs figmerg's core, compiled to WebAssembly, on the chosen file. The core
// reads the file in slices and its output is gathered into Blobs piece by piece, so neither this
// worker nor the page ever holds the whole input or output.
'use strict';
importScripts('figmerg-core.js');

const kMiB = 1024 * 1024;
// The output collected in memory before it is handed to the browser's blob store.
const kOutputPieceBytes = 16 * kMiB;
// Inputs up to this size get a 3D preview; larger ones only the legend.
const kPreviewBytes = 100 * kMiB;
// The filter keeps what it is deciding on (a group line's part name; with object lines on, whole
// group and object lines, and the last object line's name) in memory up to 64 KiB and the rest in
// a scratch file in the module's memory, which fails as a full disk past this size.
const kScratchBytes = 128 * kMiB;
// The slice of the output the preview reads at a time.
const kPreviewSliceBytes = 4 * kMiB;

// The module is fetched and compiled once, when the page starts this worker, so that a run needs
// no network: each run instantiates it afresh, with its own memory.
const compiled = WebAssembly.compileStreaming(fetch('figmerg-core.wasm'));
compiled.then(() => postMessage({ ready: true }), () => {});

onmessage = (e) => {
  run(e.data).catch((error) => postMessage({ broke: broke(error) }));
};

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

// The output as the core hands it over, folded into a Blob every kOutputPieceBytes: the browser's
// blob store then holds it, and builds a Blob from many small arrays faster than from few large.
function outputCollector() {
  const blobs = [];
  let pending = [];
  let pendingBytes = 0;
  const fold = () => {
    if (pending.length > 0) blobs.push(new Blob(pending));
    pending = [];
    pendingBytes = 0;
  };
  return {
    add(view) {
      pending.push(view.slice());
      pendingBytes += view.length;
      if (pendingBytes >= kOutputPieceBytes) fold();
      return true;
    },
    blob() {
      fold();
      return new Blob(blobs, { type: 'model/obj' });
    },
  };
}

// Hands the page the core's answers as values (src/web/figmerg_web.cpp gives their fields); the
// page says them in its own words.
async function run({ file, allParts, objects, parts }) {
  const output = outputCollector();
  const core = await createFigmergCore({
    instantiateWasm: (imports, done) => {
      compiled.then((module) => WebAssembly.instantiate(module, imports))
        .then((instance) => done(instance));
      return {};
    },
    onOutput: (view) => output.add(view),
    onProgress: (percent) => postMessage({ percent }),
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
  core.mountFile('/input', file);
  const result = JSON.parse(
    core.ccall('FigmergConsolidate', 'string', ['string', 'boolean', 'boolean'], [
      file.name,
      allParts,
      objects,
    ]),
  );
  const blob = output.blob();
  postMessage({ result, blob });
  // A file with no part group was not changed: there is nothing to list or to show.
  if (result.failed !== 'none' || result.counts.rewritten === 0) return;

  postMessage({ stage: 'listing' });
  const { listing, result: listed } = call('FigmergList', file.name);
  const previewed = file.size <= kPreviewBytes && listed.failed === 'none';
  postMessage({ listing, listed, previewed, previewBytes: kPreviewBytes });
  if (previewed) {
    postMessage({ stage: 'preview' });
    sendPreview(readMesh(blob));
  }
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

// Reads the output back in slices: vertices in one array, each group's triangles in another.
function readMesh(blob) {
  const mesh = {
    positions: new Float32Array(3 * 65536),
    vertexCount: 0,
    groups: new Map([['', { indices: new Uint32Array(1024), count: 0 }]]),
  };
  mesh.current = mesh.groups.get('');
  const reader = new FileReaderSync();
  let carried = '';
  for (let at = 0; at < blob.size; at += kPreviewSliceBytes) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(at, at + kPreviewSliceBytes)));
    let start = 0;
    for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, start)) {
      meshLine(mesh, carried + latin1(bytes, start, i));
      carried = '';
      start = i + 1;
    }
    carried += latin1(bytes, start, bytes.length);
  }
  meshLine(mesh, carried);
  return mesh;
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
  postMessage({ preview: { positions, indices, groups } }, [positions.buffer, indices.buffer]);
}
