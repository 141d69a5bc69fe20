// The 3D view of a result, loaded only when one is shown (three.js is most of the site's weight),
// in the preview's worker on an OffscreenCanvas, or on the page where a worker cannot draw: one
// buffer of the preview's triangles with a colour at each corner, drawn at once. The first view
// frames every figure from a three-quarter angle; the pointer and the keyboard turn, pan and zoom;
// a figure can be shown alone, which changes only the colours. It draws once for each change,
// never in a loop.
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
const kHiddenAlpha = 31; // of 255
// Past this many triangles the view is drawn without multisampling, which multiplies the work of
// every pixel where the browser draws on the processor.
const kMultisampledTriangles = 200000;

// Each triangle's colour, from its figure and part numbers (the preview's mesh, preview_mesh.js):
// look.figures is [figure name, colour, its props' part names] for each figure of the legend;
// faces of a figure not among them, or of its props, are in look.propColour.
export function triangleColours(mesh, look) {
  const byName = new Map(look.figures.map(([name, colour, props]) => [name, { colour, props }]));
  const figureColour = new Uint32Array(mesh.figures.length).fill(look.propColour);
  const propsOf = mesh.figures.map((name, f) => {
    const known = name === null ? undefined : byName.get(name);
    if (!known) return null;
    figureColour[f] = known.colour;
    return new Set(known.props);
  });
  const colours = new Uint32Array(mesh.count);
  for (let t = 0; t < mesh.count; ++t) {
    const f = mesh.figureOf[t];
    const props = propsOf[f];
    colours[t] =
      props && !props.has(mesh.parts[mesh.partOf[t]]) ? figureColour[f] : look.propColour;
  }
  return colours;
}

// Starts the view on canvas (an HTMLCanvasElement or an OffscreenCanvas); element gets the
// pointer's events (the canvas itself, or a stand-in for it in a worker), size is
// { width, height, ratio } in CSS pixels and device pixels to each; look is
// { figures, propColour, background } (triangleColours). onDrawn(frames) is told after each frame.
export function startView(canvas, element, mesh, look, size, onDrawn = () => {}) {
  const colours = triangleColours(mesh, look);
  const corners = new Uint8Array(mesh.count * 12); // RGBA at each corner
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(mesh.positions, 3));
  geometry.setAttribute('color', new BufferAttribute(corners, 4, true));
  geometry.computeBoundingSphere();
  // Both sides: an export's open surfaces (a ribbon, a plane) are seen from behind too. The first
  // draws what is opaque; with a figure picked, the second lays the faint rest over it.
  const material = (transparent) =>
    new MeshStandardMaterial({
      vertexColors: true,
      flatShading: true,
      roughness: 0.8,
      side: DoubleSide,
      transparent,
      depthWrite: !transparent,
      alphaTest: transparent ? 0 : 0.5,
    });
  const solid = new Mesh(geometry, material(false));
  const faint = new Mesh(geometry, material(true));
  faint.visible = false;

  const scene = new Scene();
  scene.add(new HemisphereLight(0xffffff, 0x555555, 2.2));
  const sun = new DirectionalLight(0xffffff, 1.6);
  sun.position.set(1, 2, 3);
  scene.add(sun, solid, faint);

  const renderer = new WebGLRenderer({
    canvas,
    preserveDrawingBuffer: true,
    antialias: mesh.count <= kMultisampledTriangles,
  });
  const camera = new PerspectiveCamera(kFieldOfView, 1, 0.01, 1000);
  const controls = new OrbitControls(camera, element);
  const view = { mesh, colours, corners, geometry, camera, controls, picked: null, frames: 0 };

  // One frame for any number of changes until the next one is drawn.
  let pending = false;
  const nextFrame = self.requestAnimationFrame ?? ((f) => setTimeout(f, 16));
  view.draw = () => {
    if (pending) return;
    pending = true;
    nextFrame(() => {
      pending = false;
      renderer.render(scene, camera);
      onDrawn(++view.frames);
    });
  };
  controls.addEventListener('change', view.draw);

  const resize = ({ width, height, ratio }) => {
    renderer.setPixelRatio(Math.min(ratio, 2));
    renderer.setSize(Math.max(width, 1), Math.max(height, 1), false);
    camera.aspect = Math.max(width, 1) / Math.max(height, 1);
    camera.updateProjectionMatrix();
  };
  resize(size);
  scene.background = new Color(look.background);
  paintFigures(view, null, faint);
  view.all = pickedPoints(view);
  frame(view, view.all, true);
  view.draw();
  return {
    fit: () => {
      frame(view, pickedPoints(view), false);
      view.draw();
    },
    reset: () => {
      paintFigures(view, null, faint);
      frame(view, view.all, true);
      view.draw();
    },
    pick: (figure) => {
      paintFigures(view, figure, faint);
      view.draw();
    },
    key: (e) => turnByKey(view, e),
    resize: (s) => {
      resize(s);
      view.draw();
    },
    paint: (background) => {
      scene.background = new Color(background);
      view.draw();
    },
    stop: () => {
      controls.dispose();
      geometry.dispose();
      solid.material.dispose();
      faint.material.dispose();
      renderer.dispose();
    },
  };
}

// Vertex colours are taken as linear light: each sRGB byte as the linear byte it stands for.
const kLinear = Uint8Array.from({ length: 256 }, (_, i) => {
  const c = i / 255;
  return Math.round(255 * (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
});

// Shows every figure, or (figure picked, by its name) that one alone and the rest faint, drawn
// over it by the second, transparent, mesh: only the colours change.
function paintFigures(view, figure, faint) {
  const picked = figure === null ? -1 : view.mesh.figures.indexOf(figure);
  view.picked = figure === null ? null : picked;
  paintCorners(view.mesh, view.colours, picked, view.corners);
  view.geometry.getAttribute('color').needsUpdate = true;
  faint.visible = figure !== null;
}

// Colours every corner (RGBA, corners), each triangle in its colour (colours), or, picked (a
// figure's number, -1 for none), the other figures' in the faint colour, nearly transparent.
export function paintCorners(mesh, colours, picked, corners) {
  for (let t = 0, at = 0; t < mesh.count; ++t) {
    const shown = picked < 0 || mesh.figureOf[t] === picked;
    const c = shown ? colours[t] : kHiddenColour;
    for (let k = 0; k < 3; ++k, at += 4) {
      corners[at] = kLinear[c >> 16];
      corners[at + 1] = kLinear[(c >> 8) & 0xff];
      corners[at + 2] = kLinear[c & 0xff];
      corners[at + 3] = shown ? 255 : kHiddenAlpha;
    }
  }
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

// The corners of the picked figure's triangles, or (none picked) of every triangle, with their box.
function pickedPoints({ mesh, picked }) {
  const position = mesh.positions;
  const each = (visit) => {
    for (let t = 0; t < mesh.count; ++t) {
      if (picked !== null && mesh.figureOf[t] !== picked) continue;
      for (let at = 9 * t; at < 9 * t + 9; at += 3) {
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

// A key ({ key, shiftKey }) on the view; R is the page's, which also lets go of the legend's pick.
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
  } else {
    return;
  }
  controls.update();
  view.draw();
}
