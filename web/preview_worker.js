// The preview's worker, started by the page for each run: on a thread of its own, it reads the
// mesh out of the copies of the file's bytes the run's worker hands it through a port ({start},
// {bytes, skim}, {end}), telling it the bytes read after each ({read}), and draws it on the page's
// canvas, handed over as an OffscreenCanvas, so that the page never waits for it. Where it cannot
// draw (no OffscreenCanvas, or no WebGL in a worker), it hands the page the mesh to draw itself.
// The page forwards the pointer's events and the view's keys.
import { kCutShort, kFigureMarkText, kShownNameBytes } from './messages.js';
import { meshReader } from './preview_mesh.js';

// Figures and parts named as the core's listing names them, for the legend's colours.
const kNames = { mark: kFigureMarkText, shown: kShownNameBytes, cut: kCutShort };

let read = 0; // the bytes read, which the run's worker is told after each piece

let reader = meshReader({ names: kNames });
let meshRead;
const meshReady = new Promise((done) => (meshRead = done));
let view = null;
let listedFigures = []; // the listing's figures, [name, props] each, from the run's worker

// What the view's controls take for the canvas: the page's pointer events, forwarded, at
// positions within the canvas.
class ViewElement extends EventTarget {
  constructor() {
    super();
    this.style = {};
    this.clientWidth = 1;
    this.clientHeight = 1;
  }
  get ownerDocument() {
    return this;
  }
  getRootNode() {
    return this;
  }
  getBoundingClientRect() {
    const [width, height] = [this.clientWidth, this.clientHeight];
    return { left: 0, top: 0, x: 0, y: 0, width, height, right: width, bottom: height };
  }
  setPointerCapture() {}
  releasePointerCapture() {}
  hasPointerCapture() {
    return false;
  }
  focus() {}
  forward(data) {
    const e = new Event(data.type, { cancelable: true });
    for (const [name, value] of Object.entries(data)) {
      if (name !== 'type') Object.defineProperty(e, name, { value });
    }
    this.dispatchEvent(e);
  }
}
const element = new ViewElement();

function fromRun(e) {
  const m = e.data;
  if (m.start !== undefined) {
    reader = meshReader({ names: kNames });
  } else if (m.bytes) {
    reader.add(m.bytes, m.skim);
    read += m.bytes.length;
    e.target.postMessage({ read });
  } else if (m.end) {
    listedFigures = m.figures;
    meshRead({ ...reader.end(), cut: m.cut });
    reader = null;
  }
}

function sized(size) {
  element.clientWidth = size.width;
  element.clientHeight = size.height;
  return size;
}

// The view's look (preview.js's startView) from the page's, which gives each listed figure's
// colour by its place in the listing (colours): here, where the listing's names do not cost the
// page's thread a copy.
function lookOf({ colours, ...look }) {
  return { ...look, figures: listedFigures.map(([name, props], i) => [name, colours[i], props]) };
}

// Draws the mesh once the run has ended it: here, on canvas where given and able, else on the
// page, which is handed the mesh and the look.
async function show({ look: pageLook, size, canvas }) {
  const mesh = await meshReady;
  const look = lookOf(pageLook);
  const { count, sampled, unreachable, skimmed, cut } = mesh;
  const figures = new Set(mesh.figureOf);
  figures.delete(0); // faces of no figure
  postMessage({
    read: { triangles: count, figures: figures.size, sampled, unreachable, skimmed, cut },
  });
  let why = 'this browser draws no 3D view in a worker';
  if (canvas) {
    try {
      const { startView } = await import('./preview.js');
      view = startView(canvas, element, mesh, look, sized(size), (frames) =>
        postMessage({ drawn: frames }),
      );
      return;
    } catch (error) {
      why = String(error.message || error);
    }
  }
  postMessage({ mesh, look, why }, [
    mesh.positions.buffer,
    mesh.figureOf.buffer,
    mesh.partOf.buffer,
  ]);
}

onmessage = (e) => {
  const m = e.data;
  if (m.port) m.port.onmessage = fromRun;
  else if (m.show) show(m.show);
  else if (m.pointer) element.forward(m.pointer);
  else if (m.key) view?.key(m.key);
  else if (m.pick !== undefined) view?.pick(m.pick);
  else if (m.reset) view?.reset();
  else if (m.fit) view?.fit();
  else if (m.size) view?.resize(sized(m.size));
  else if (m.background) view?.paint(m.background);
};
