// The page's side of the 3D view: starts the preview's worker for a run, gives the run's worker a
// port to feed it, and, when the view is shown, hands the worker the canvas to draw on
// (OffscreenCanvas) and forwards it the pointer's events and the view's keys. Where the worker
// cannot draw, it hands back the preview's mesh, within the same budget, and the page draws it
// itself with the same view (preview.js, loaded only then).

// The keys the view takes: arrows turn, Shift and arrows pan, + and - zoom, F fits, R resets.
const kViewKey = /^(Arrow(Left|Right|Up|Down)|[-+=−fFrR])$/;
// The pointer's events the view's controls listen to, and what of them they read.
const kPointerEvents = ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'wheel'];
const kPointerFields = [
  'pointerId',
  'pointerType',
  'isPrimary',
  'button',
  'buttons',
  'ctrlKey',
  'metaKey',
  'shiftKey',
  'altKey',
  'deltaX',
  'deltaY',
  'deltaMode',
];

// A fresh canvas in place of the old (a canvas handed to a worker is the worker's for good).
function freshCanvas(old) {
  const canvas = old.cloneNode(false);
  delete canvas.dataset.drawn;
  delete canvas.dataset.drawnBy;
  delete canvas.dataset.figures;
  old.replaceWith(canvas);
  return canvas;
}

function sizeOf(canvas) {
  return {
    width: Math.max(canvas.clientWidth, 1),
    height: Math.max(canvas.clientHeight, 1),
    ratio: self.devicePixelRatio || 1,
  };
}

function background(canvas) {
  return getComputedStyle(canvas).getPropertyValue('--view-bg').trim() || '#eef1f5';
}

// Starts the preview's worker for one run: port goes to the run's worker, which feeds it;
// show(canvas, look, events) draws it once the run is over (look: preview.js's startView's, with
// colours, each listed figure's colour by its place, for figures, which the worker has), and
// resolves with what was read ({ triangles, figures, sampled, unreachable, skimmed }) once the
// first frame is drawn, or fails with why there is no view; events.onReset() is told when the R
// key resets the view. The returned view's pick, reset and fit work the view; stop() ends it all.
export function startPreviewWorker() {
  const worker = new Worker('preview_worker.js', { type: 'module' });
  const channel = new MessageChannel();
  worker.postMessage({ port: channel.port1 }, [channel.port1]);
  let drawnHere = null; // the view, where the page draws it
  let stopEvents = () => {};
  const send = (m) => (drawnHere ? null : worker.postMessage(m));
  const controls = {
    port: channel.port2,
    pick: (figure) => (drawnHere ? drawnHere.pick(figure) : send({ pick: figure })),
    reset: () => (drawnHere ? drawnHere.reset() : send({ reset: true })),
    fit: () => (drawnHere ? drawnHere.fit() : send({ fit: true })),
    stop() {
      worker.terminate();
      stopEvents();
      drawnHere?.stop();
      drawnHere = null;
    },
    show: (oldCanvas, look, events) =>
      new Promise((done, failed) => {
        let canvas = freshCanvas(oldCanvas);
        const size = sizeOf(canvas);
        const withLook = { ...look, background: background(canvas) };
        let read = null;
        // The frames drawn so far, and by which: the worker, or the page.
        const drawn = (frames) => {
          canvas.dataset.drawn = String(frames);
          canvas.dataset.drawnBy = drawnHere ? 'page' : 'worker';
          canvas.dataset.figures = String(read.figures);
          done(read);
        };
        worker.onmessage = async (e) => {
          const m = e.data;
          if (m.read) {
            read = m.read;
          } else if (m.drawn) {
            drawn(m.drawn);
          } else if (m.mesh) {
            // The worker cannot draw: the page does, on a canvas of its own.
            worker.terminate();
            stopEvents();
            canvas = freshCanvas(canvas);
            try {
              const { startView } = await import('./preview.js');
              drawnHere = startView(canvas, canvas, m.mesh, m.look, sizeOf(canvas), drawn);
            } catch (error) {
              failed(error);
              return;
            }
            stopEvents = watch(canvas, drawnHere, events);
          }
        };
        worker.onerror = (e) => {
          e.preventDefault();
          failed(new Error(e.message || 'the view stopped'));
        };
        const offscreen = canvas.transferControlToOffscreen?.();
        worker.postMessage(
          { show: { look: withLook, size, canvas: offscreen } },
          offscreen ? [offscreen] : [],
        );
        if (offscreen) stopEvents = watch(canvas, controls, events, worker);
      }),
  };
  return controls;
}

// Watches canvas for what changes the view: its size, the colour scheme, its keys, and (drawn by
// a worker) the pointer's events, forwarded. Returns what stops watching.
function watch(canvas, view, events, worker = null) {
  const post = (m) => (worker ? worker.postMessage(m) : null);
  // Its first call, at once, finds the shape the view was first drawn at: drawn once, not twice.
  let shape = JSON.stringify(sizeOf(canvas));
  const resize = new ResizeObserver(() => {
    const size = sizeOf(canvas);
    if (JSON.stringify(size) === shape) return;
    shape = JSON.stringify(size);
    if (worker) post({ size });
    else view.resize(size);
  });
  resize.observe(canvas);
  const scheme = matchMedia('(prefers-color-scheme: dark)');
  const paint = () =>
    worker ? post({ background: background(canvas) }) : view.paint(background(canvas));
  scheme.addEventListener('change', paint);
  const keys = (e) => {
    if (!kViewKey.test(e.key)) return;
    e.preventDefault();
    if (e.key === 'r' || e.key === 'R') events.onReset();
    else if (worker) post({ key: { key: e.key, shiftKey: e.shiftKey } });
    else view.key(e);
  };
  canvas.addEventListener('keydown', keys);
  const pointer = (e) => {
    if (e.type === 'wheel') e.preventDefault();
    if (e.type === 'pointerdown') canvas.setPointerCapture(e.pointerId);
    const rect = canvas.getBoundingClientRect();
    const forwarded = { type: e.type };
    for (const name of kPointerFields) if (name in e) forwarded[name] = e[name];
    forwarded.clientX = forwarded.pageX = e.clientX - rect.left;
    forwarded.clientY = forwarded.pageY = e.clientY - rect.top;
    post({ pointer: forwarded });
  };
  const noMenu = (e) => e.preventDefault();
  if (worker) {
    for (const type of kPointerEvents) {
      canvas.addEventListener(type, pointer, { passive: type !== 'wheel' });
    }
    canvas.addEventListener('contextmenu', noMenu);
    canvas.style.touchAction = 'none';
  }
  return () => {
    resize.disconnect();
    scheme.removeEventListener('change', paint);
    canvas.removeEventListener('keydown', keys);
    for (const type of kPointerEvents) canvas.removeEventListener(type, pointer);
    canvas.removeEventListener('contextmenu', noMenu);
  };
}
