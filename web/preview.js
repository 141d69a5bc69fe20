// The 3D view of a result: one mesh over the output's vertices, each group drawn in its figure's
// colour (props grey), turned and zoomed with the mouse or the arrow keys.
import {
  BufferAttribute,
  BufferGeometry,
  Color,
  DirectionalLight,
  HemisphereLight,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

export const kPropColour = 0x9a9a9a;
const kGoldenAngle = 0.381966; // of a turn: neighbours in the list get far-apart hues

export function figureColour(n) {
  return new Color().setHSL((n * kGoldenAngle) % 1, 0.7, 0.5).getHex();
}

let shown = null; // the renderer and controls of the view on the page

// colours maps a figure's text, as the core's listing gives it, to its colour.
export function startPreview(canvas, { positions, indices, groups }, colours) {
  if (shown) {
    shown.controls.dispose();
    shown.renderer.dispose();
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setIndex(new BufferAttribute(indices, 1));
  const materials = [];
  for (const g of groups) {
    const figure = /^Figure_(.*)$/.exec(g.name);
    const colour = figure && colours.has(figure[1]) ? colours.get(figure[1]) : kPropColour;
    geometry.addGroup(g.start, g.count, materials.length);
    materials.push(new MeshStandardMaterial({ color: colour, flatShading: true, roughness: 0.8 }));
  }
  geometry.computeBoundingSphere();

  const scene = new Scene();
  scene.background = new Color(0xf4f4f2);
  scene.add(new HemisphereLight(0xffffff, 0x666666, 2.2));
  const sun = new DirectionalLight(0xffffff, 1.5);
  sun.position.set(1, 2, 3);
  scene.add(sun);
  scene.add(new Mesh(geometry, materials));

  const { center, radius } = geometry.boundingSphere;
  const size = Math.max(radius, 1e-6);
  const camera = new PerspectiveCamera(40, 1, size / 100, size * 100);
  camera.position.set(center.x, center.y + size * 0.3, center.z + size * 2.8);

  const renderer = new WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
  const width = canvas.clientWidth || 640;
  const height = canvas.clientHeight || 480;
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(width, height, false);
  camera.aspect = width / height;
  camera.updateProjectionMatrix();

  const controls = new OrbitControls(camera, canvas);
  controls.target.copy(center);
  controls.listenToKeyEvents(canvas);
  const draw = () => renderer.render(scene, camera);
  controls.addEventListener('change', draw);
  controls.update();
  draw();
  shown = { renderer, controls };
  canvas.dataset.drawn = String(groups.length);
}
