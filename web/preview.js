// The 3D view of a result, loaded by the page only when it shows one (three.js is most of the
// site's weight): one mesh over the file's vertices, each group in the colour the page gives it.
// The first view frames every figure from a three-quarter angle; the mouse and the keyboard turn,
// pan and zoom; a figure can be shown alone.
import {
  Box3,
  BufferAttribute,
  BufferGeometry,
  Color,
  DirectionalLight,
  DoubleSide,
  HemisphereLight,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
  Spherical,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

// The first view: from the front right, a little above (azimuth and elevation in radians).
const kAzimuth = Math.PI / 4;
const kElevation = 0.38;
const kFieldOfView = 35; // degrees, vertical
const kMargin = 1.08; // room round the framed box
const kTurnStep = Math.PI / 24; // an arrow key's turn
const kPanStep = 0.08; // an arrow key's pan, of the distance to the target
const kZoomStep = 1.15;
const kHiddenColour = 0xb8bec7; // the figures not picked, drawn faint
const kHiddenOpacity = 0.12;
// Past this many triangles the view is drawn without multisampling, which multiplies the work of
// every pixel: where the browser draws on the processor, a view of the first 100 MB of a file
// took seconds of the page's time to appear with it, and one without it a fraction.
const kMultisampledTriangles = 1000000;

let shown = null; // the view on the page

// colourOf(groupName) gives each group's colour, figureOf(groupName) the figure it belongs to
// (null for none); a group's name is its group line's name in the file. onReset() is told when
// the view is reset, by reset() or by its key, which shows every figure again.
export function startPreview(
  canvas,
  { positions, indices, groups },
  { colourOf, figureOf, onReset = () => {} },
) {
  stopPreview();
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setIndex(new BufferAttribute(indices, 1));
  // One part for each run of groups of one figure in one colour, which is drawn at once: a file
  // of a thousand figures of 54 groups each is a thousand draws, not 54,000.
  const parts = [];
  for (const g of groups) {
    const colour = colourOf(g.name);
    const figure = figureOf(g.name);
    const last = parts.at(-1);
    const joins = last && last.start + last.count === g.start;
    if (joins && last.colour === colour && last.figure === figure) {
      last.count += g.count;
      continue;
    }
    // Both sides: an export's open surfaces (a ribbon, a plane) are seen from behind too.
    const material = new MeshStandardMaterial({
      color: colour,
      flatShading: true,
      roughness: 0.8,
      side: DoubleSide,
    });
    parts.push({ start: g.start, count: g.count, colour, material, figure });
  }
  parts.forEach((p, i) => geometry.addGroup(p.start, p.count, i));
  geometry.computeBoundingSphere();

  const scene = new Scene();
  scene.add(new HemisphereLight(0xffffff, 0x555555, 2.2));
  const sun = new DirectionalLight(0xffffff, 1.6);
  sun.position.set(1, 2, 3);
  scene.add(sun);
  scene.add(
    new Mesh(
      geometry,
      parts.map((p) => p.material),
    ),
  );

  const renderer = new WebGLRenderer({
    canvas,
    preserveDrawingBuffer: true,
    antialias: indices.length / 3 <= kMultisampledTriangles,
  });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
  const camera = new PerspectiveCamera(kFieldOfView, 1, 0.01, 1000);
  const controls = new OrbitControls(camera, canvas);
  const view = {
    canvas,
    geometry,
    parts,
    scene,
    renderer,
    camera,
    controls,
    picked: null,
    onReset,
  };

  const draw = () => renderer.render(scene, camera);
  view.draw = draw;
  controls.addEventListener('change', draw);
  const scheme = window.matchMedia('(prefers-color-scheme: dark)');
  view.paint = () => {
    scene.background = new Color(
      getComputedStyle(canvas).getPropertyValue('--view-bg').trim() || '#eef1f5',
    );
    draw();
  };
  scheme.addEventListener('change', view.paint);
  view.scheme = scheme;
  let shape = '';
  // Whether the view's shape changed.
  const fitCanvas = () => {
    const width = Math.max(canvas.clientWidth, 1);
    const height = Math.max(canvas.clientHeight, 1);
    if (`${width}x${height}` === shape) return false;
    shape = `${width}x${height}`;
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    return true;
  };
  fitCanvas(); // before the first view is framed, which needs the view's shape
  // Its first call, at once, finds the shape as it was drawn: a big view is drawn once, not twice.
  view.resize = new ResizeObserver(() => {
    if (fitCanvas()) draw();
  });
  view.resize.observe(canvas);
  view.keys = (e) => turnByKey(view, e);
  canvas.addEventListener('keydown', view.keys);

  shown = view;
  view.all = pickedPoints(view);
  frame(view, view.all, true);
  view.paint();
  canvas.dataset.drawn = String(groups.length);
  return {
    fit: () => frame(view, pickedPoints(view), false),
    reset: () => reset(view),
    pick: (figure) => pick(view, figure),
  };
}

export function stopPreview() {
  if (!shown) return;
  shown.resize.disconnect();
  shown.scheme.removeEventListener('change', shown.paint);
  shown.canvas.removeEventListener('keydown', shown.keys);
  shown.controls.dispose();
  shown.geometry.dispose();
  for (const p of shown.parts) p.material.dispose();
  shown.renderer.dispose();
  delete shown.canvas.dataset.drawn;
  shown = null;
}

// Puts the camera where the points fill the view, looking at the centre of their box: from the
// first view's angle, or from where it looks now. Each point sets how far back the camera must be
// for it to be inside the view, so the view is as full as the points allow.
function frame({ camera, controls }, { box, each }, fromStart) {
  const direction = fromStart
    ? new Vector3().setFromSpherical(new Spherical(1, Math.PI / 2 - kElevation, kAzimuth))
    : camera.position.clone().sub(controls.target).normalize();
  const centre = box.getCenter(new Vector3());
  const right = new Vector3(0, 1, 0).cross(direction).normalize();
  if (right.lengthSq() === 0) right.set(1, 0, 0);
  const up = direction.clone().cross(right).normalize();
  const tanV = Math.tan(((Math.PI / 180) * kFieldOfView) / 2);
  const tanH = tanV * camera.aspect;
  let distance = 1e-6;
  each((x, y, z) => {
    const px = x - centre.x;
    const py = y - centre.y;
    const pz = z - centre.z;
    const toward = px * direction.x + py * direction.y + pz * direction.z;
    const across = Math.abs(px * right.x + py * right.y + pz * right.z);
    const along = Math.abs(px * up.x + py * up.y + pz * up.z);
    distance = Math.max(
      distance,
      toward + (across * kMargin) / tanH,
      toward + (along * kMargin) / tanV,
    );
  });
  controls.target.copy(centre);
  camera.position.copy(centre).addScaledVector(direction, distance);
  const size = box.getSize(new Vector3()).length() || 1;
  camera.near = size / 1000;
  camera.far = distance + size * 10;
  camera.updateProjectionMatrix();
  controls.update();
}

// The points of the picked figure's triangles, or (none picked) of every triangle, with their box.
function pickedPoints({ geometry, parts, picked }) {
  const position = geometry.getAttribute('position').array;
  const index = geometry.getIndex().array;
  const chosen = picked === null ? parts : parts.filter((p) => p.figure === picked);
  const each = (visit) => {
    for (const p of chosen) {
      for (let i = p.start; i < p.start + p.count; ++i) {
        const at = index[i] * 3;
        visit(position[at], position[at + 1], position[at + 2]);
      }
    }
  };
  const box = new Box3();
  const point = new Vector3();
  each((x, y, z) => box.expandByPoint(point.set(x, y, z)));
  if (box.isEmpty()) box.set(new Vector3(-1, -1, -1), new Vector3(1, 1, 1));
  return { box, each };
}

// Back to the first view, every figure shown.
function reset(view) {
  pick(view, null);
  frame(view, view.all, true);
  view.onReset();
}

// Shows one figure in its colour and the rest faint, or (figure null) everything.
function pick(view, figure) {
  view.picked = figure;
  for (const p of view.parts) {
    const faint = figure !== null && p.figure !== figure;
    p.material.color.setHex(faint ? kHiddenColour : p.colour);
    p.material.transparent = faint;
    p.material.opacity = faint ? kHiddenOpacity : 1;
    p.material.depthWrite = !faint;
    p.material.needsUpdate = true;
  }
  view.draw();
}

// The keyboard: arrows turn, Shift and arrows pan, + and - zoom, F fits, R resets.
function turnByKey(view, e) {
  const { camera, controls } = view;
  const offset = camera.position.clone().sub(controls.target);
  const spherical = new Spherical().setFromVector3(offset);
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  if (e.key in arrows && e.shiftKey) {
    const [x, y] = arrows[e.key];
    const step = offset.length() * kPanStep;
    const right = new Vector3().setFromMatrixColumn(camera.matrix, 0).multiplyScalar(x * step);
    const up = new Vector3().setFromMatrixColumn(camera.matrix, 1).multiplyScalar(-y * step);
    controls.target.add(right).add(up);
    camera.position.add(right).add(up);
  } else if (e.key in arrows) {
    const [x, y] = arrows[e.key];
    spherical.theta -= x * kTurnStep;
    spherical.phi = Math.min(Math.PI - 0.01, Math.max(0.01, spherical.phi + y * kTurnStep));
    camera.position.copy(controls.target).add(new Vector3().setFromSpherical(spherical));
  } else if (e.key === '+' || e.key === '=' || e.key === '-' || e.key === '−') {
    spherical.radius *= e.key === '-' || e.key === '−' ? kZoomStep : 1 / kZoomStep;
    camera.position.copy(controls.target).add(new Vector3().setFromSpherical(spherical));
  } else if (e.key === 'f' || e.key === 'F') {
    frame(view, pickedPoints(view), false);
  } else if (e.key === 'r' || e.key === 'R') {
    reset(view);
  } else {
    return;
  }
  e.preventDefault();
  controls.update();
  view.draw();
}
