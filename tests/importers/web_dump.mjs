// Runs in Node: opens each OBJ file named on the command line with the reader asked for, and
// prints one JSON line per import with every object's name and triangle count, as
// blender_dump.py does for Blender.
//   node web_dump.mjs three a.obj obj2gltf b.obj
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';

const require = createRequire(import.meta.url);
const obj2gltf = require('obj2gltf');

// three.js: the meshes of the group that OBJLoader returns, as a page that shows the file gets
// them.
function threeObjects(path) {
  const group = new OBJLoader().parse(readFileSync(path, 'latin1'));
  const objects = [];
  group.traverse((child) => {
    if (!child.isMesh) return;
    const geometry = child.geometry;
    const corners = geometry.index ? geometry.index.count : geometry.attributes.position.count;
    objects.push({ name: child.name, faces: corners / 3 });
  });
  return objects;
}

// obj2gltf: every glTF node (a parent without a mesh of its own too), with the triangles of all
// its mesh's primitives. Its messages, such as a material library it cannot find, go to stderr.
async function gltfObjects(path) {
  const logger = (message) => process.stderr.write(message + '\n');
  const gltf = await obj2gltf(path, { logger });
  const objects = [];
  for (const node of gltf.nodes ?? []) {
    let faces = 0;
    const primitives = node.mesh === undefined ? [] : gltf.meshes[node.mesh].primitives;
    for (const primitive of primitives) faces += gltf.accessors[primitive.indices].count / 3;
    objects.push({ name: node.name ?? '', faces });
  }
  return objects;
}

const readers = { three: threeObjects, obj2gltf: gltfObjects };
const args = process.argv.slice(2);
let failed = false;
for (let i = 0; i + 1 < args.length; i += 2) {
  const [importer, path] = [args[i], args[i + 1]];
  try {
    const objects = await readers[importer](path);
    console.log('IMPORTED ' + JSON.stringify({ importer, path, objects }));
  } catch (error) {
    console.log(`${importer} could not read ${path}: ${error}`);
    failed = true;
  }
}
process.exitCode = failed ? 1 : 0;
