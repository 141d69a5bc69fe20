// The preview's own worker: the page's worker hands it copies of the file's first bytes as the
// run reads them, and this one reads the mesh out of them meanwhile, on another thread, so the
// run goes on at its own pace. Asked for the mesh when the run is over, it answers with it in
// typed arrays: the vertices in one, every triangle in another, each group line's run of faces a
// range of it.
'use strict';
/* global meshReader */
importScripts('preview_mesh.js');

let reader = null;

onmessage = (e) => {
  const m = e.data;
  if (m.start !== undefined) {
    reader = meshReader(m.start);
  } else if (m.bytes) {
    reader.add(m.bytes);
  } else if (m.end) {
    sendPreview(reader.end());
    reader = null;
  } else {
    postMessage({ ready: true });
  }
};

function sendPreview(mesh) {
  const groups = mesh.runs;
  const indices = mesh.indices.slice(0, mesh.count);
  const positions = mesh.positions.slice(0, mesh.vertexCount * 3);
  for (let i = 0; i < indices.length; ++i) {
    if (indices[i] >= mesh.vertexCount) indices[i] = 0; // a face naming a vertex not given
  }
  postMessage(
    { preview: { positions, indices, groups, partial: mesh.ended, sampled: mesh.sampled } },
    [positions.buffer, indices.buffer],
  );
}
