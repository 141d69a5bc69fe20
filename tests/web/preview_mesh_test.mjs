// The preview's mesh reader against the plain reading of each line as text (split on blanks,
// Number and parseInt), on small files cut into pieces at every byte, since a run hands the
// reader its bytes in whatever pieces the reads give; and what it keeps of files of many groups,
// many figures and many faces: an even share of each figure within its budget, and no more.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { meshReader } from '../../web/preview_mesh.js';
import { paintCorners, triangleColours } from '../../web/preview.js';
import { messages } from './site.mjs';

// The reader as the preview's worker makes it, naming figures and parts as the core lists them.
const kNames = {
  mark: messages.kFigureMarkText,
  shown: messages.kShownNameBytes,
  cut: messages.kCutShort,
};
const reader = (options) => meshReader({ names: kNames, ...options });

// A group line's name (one character a byte) as text: its bytes as UTF-8, each sequence that is
// not replaced.
function nameText(raw) {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(Buffer.from(raw, 'latin1'));
}

// The plain reading: each line a string, ended by CR or LF; each triangle as its part, its figure
// (all of the group line before and after its first colon, or none without one) and its corners'
// nine numbers, in the order they came; a face naming a vertex not given is left out, and counted.
function plainMesh(text, pieceBytes) {
  const bytes = Buffer.from(text, 'latin1');
  const positions = [];
  const triangles = [];
  let part = null;
  let figure = null;
  let unreachable = 0;
  const line = (l) => {
    if (l.startsWith('v ')) {
      const f = l.trim().split(/\s+/);
      const p = [];
      for (let i = 0; i < 3; ++i) p.push(Math.fround(Number(f[i + 1]) || 0));
      positions.push(p);
    } else if (l.startsWith('f ')) {
      const corners = [];
      for (const token of l.trim().split(/\s+/).slice(1)) {
        const n = parseInt(token, 10);
        if (!Number.isNaN(n)) corners.push(n < 0 ? positions.length + n : n - 1);
      }
      if (corners.length < 3) return;
      if (!corners.every((c) => c >= 0 && c < positions.length)) {
        ++unreachable;
        return;
      }
      for (let i = 1; i + 1 < corners.length; ++i) {
        const at = [corners[0], corners[i], corners[i + 1]];
        triangles.push([part, figure, ...at.flatMap((c) => positions[c])]);
      }
    } else if (l.startsWith('g ')) {
      const raw = l.slice(2);
      const colon = raw.indexOf(':');
      part = colon < 0 ? null : nameText(raw.slice(0, colon));
      figure = colon < 0 ? null : nameText(raw.slice(colon + 1));
    }
  };
  let carried = '';
  for (let at = 0; at < bytes.length; at += pieceBytes) {
    const lines = (carried + bytes.subarray(at, at + pieceBytes).toString('latin1')).split(
      /[\r\n]/,
    );
    carried = lines.pop();
    for (const l of lines) line(l);
  }
  line(carried);
  return { triangles, unreachable };
}

function readRaw(text, pieceBytes, options) {
  const bytes = Buffer.from(text, 'latin1');
  const read = reader(options);
  for (let at = 0; at < bytes.length; at += pieceBytes) {
    read.add(new Uint8Array(bytes.subarray(at, at + pieceBytes)));
  }
  return { reader: read, mesh: read.end() };
}

// The reader's mesh in the plain reading's terms.
function readMesh(text, pieceBytes, options) {
  const { mesh } = readRaw(text, pieceBytes, options);
  const triangles = [];
  for (let t = 0; t < mesh.count; ++t) {
    triangles.push([
      mesh.parts[mesh.partOf[t]],
      mesh.figures[mesh.figureOf[t]],
      ...mesh.positions.subarray(9 * t, 9 * t + 9),
    ]);
  }
  return { triangles, unreachable: mesh.unreachable };
}

const kCases = [
  ['vertices, faces and groups', 'v 1 2 3\nv 4 5 6\nv 7 8 9\ng hip:1\nf 1 2 3\n'],
  ['CR lines, as old Mac exports end them', 'v 1 2 3\rv 4 5 6\rv 7 8 9\rg hip:1\rf 1 2 3\rg \r'],
  [
    'CR, LF and CR LF lines together',
    'v 1 2 3\r\nv 4 5 6\rv 7 8 9\ng hip:1\n\rf 1 2 3\r\r\nf 3 2 1',
  ],
  [
    'CRLF lines, tabs and runs of blanks',
    'v\t1.5  -2.25\t3e2\r\nv 0 0 0\r\nv 1 1 1\r\ng  head:2 \r\nf 1\t2  3 \r\n',
  ],
  [
    'corners with texture and normal numbers, counted back, quads',
    'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 -2//1 -1/1\n',
  ],
  [
    'numbers Number() reads its own way',
    'v 0x10 Infinity 1e\nv -.5 +7. 1.5E-3\nv 12345678901234567890 1e400 -0\nv nan - .\nv 1 2\n',
  ],
  ['corners that name nothing or zero', 'v 1 1 1\nf a 1 0 -0 /2 +1\n'],
  [
    'not v, f or g lines',
    'vn 1 2 3\nvt 1 2\nfo 1 2 3\ngx\n# v 1 2 3\no g\ns 1\nusemtl f\nv 1 2 3\n',
  ],
  [
    'group names in UTF-8, not UTF-8, or empty',
    'g Kn\xc3\xb6chel:1\nv 1 1 1\nf 1 1 1\ng bad\xff:1\nf 1 1 1\ng \nf 1 1 1\ng Kn\xc3\xb6chel:1\nf 1 1 1\n',
  ],
  ['no newline at the end', 'v 1 2 3\nv 2 3 4\nv 3 4 5\nf 1 2 3'],
  ['a face before any vertex', 'f 1 2 3\nv 1 2 3\n'],
  ['a face naming a vertex not given', 'v 1 2 3\nv 2 3 4\nv 3 4 5\nf 1 2 4\nf 1 2 3 -9\nf 3 2 1\n'],
  [
    'figures named from the first colon',
    'v 1 1 1\ng hip:1:a\nf 1 1 1\ng :2\nf 1 1 1\ng hip:\nf 1 1 1\n',
  ],
];

test('the mesh reader reads each line as the plain reading does, in pieces of any size', () => {
  for (const [name, text] of kCases) {
    for (const pieceBytes of [1, 2, 3, 5, 7, 13, text.length]) {
      assert.deepEqual(
        readMesh(text, pieceBytes),
        plainMesh(text, pieceBytes),
        `${name}, pieces of ${pieceBytes} bytes`,
      );
    }
  }
});

test('a line longer than the reader keeps still counts as one vertex', () => {
  const long = `v 1 2 3${' '.repeat(17 * 1024 * 1024)}4\nv 5 6 7\nf -1 -2 -1\n`;
  const read = readMesh(long, 1024 * 1024);
  assert.deepEqual(read.triangles, [[null, null, 5, 6, 7, 0, 0, 0, 5, 6, 7]]);
});

// A file of groups, each with one triangle of its own three vertices: figures of perFigure parts,
// the figures' names coming back after the last.
function groupsFile(groups, figures, perFigure = 54) {
  const lines = [];
  for (let g = 0; g < groups; ++g) {
    const figure = 1 + (Math.floor(g / perFigure) % figures);
    lines.push(`g part${g % 54}:${figure}\nv ${g} 0 0\nv ${g} 1 0\nv ${g} 0 1\nf -3 -2 -1\n`);
  }
  return lines.join('');
}

// What the reader holds grows with neither the groups nor the figures: 300,000 groups of 7
// figures hold what 7 groups do, and a file of more figures than it names keeps names for no more.
test('what the reader holds stays the same however many groups and figures there are', () => {
  const options = { budget: 1024, vertexWindow: 4096, mostNames: 100 };
  const held = (text) => readRaw(text, 100, options).reader.held();
  const few = held(groupsFile(7, 7, 1));
  const many = held(groupsFile(300000, 7));
  // Only what the budget and the window allow grows, to them; and the 54 part names.
  assert.deepEqual(many, { ...few, parts: 55, ring: 3 * 4096, triangles: 1024 });
  assert.deepEqual([few.figures, few.parts], [8, 8]);
  const figures = held(groupsFile(54 * 1000, 1000));
  assert.deepEqual(figures, { ...many, figures: 101, perFigure: 101 });
});

// One figure of 10,000 faces among 49 of two faces, the last at the file's end: the big one is
// sampled down, every small one keeps all its faces, and the budget holds.
test("past its triangle budget the reader keeps an even share of every figure's faces", () => {
  let text = 'v 0 0 0\nv 1 0 0\nv 0 1 0\n';
  const big = 25;
  for (let figure = 1; figure <= 50; ++figure) {
    text += `g hip:${figure}\n${'f 1 2 3\n'.repeat(figure === big ? 10000 : 2)}`;
  }
  for (const pieceBytes of [7, 4096, text.length]) {
    const { mesh } = readRaw(text, pieceBytes, { budget: 256 });
    assert.equal(mesh.sampled, true);
    assert.ok(mesh.count <= 256, `${mesh.count} triangles kept`);
    const kept = new Map();
    for (const f of mesh.figureOf) kept.set(mesh.figures[f], (kept.get(mesh.figures[f]) ?? 0) + 1);
    assert.equal(kept.size, 50, 'every figure is drawn');
    for (const [figure, n] of kept) {
      if (figure === String(big)) assert.ok(n >= 64 && n <= 256, `figure ${figure}: ${n}`);
      else assert.equal(n, 2, `figure ${figure} keeps its faces`);
    }
  }
  const { mesh: whole } = readRaw(text, text.length, { budget: 10098 });
  assert.equal(whole.sampled, false, 'within the budget every face is kept');
  assert.equal(whole.count, 10098);
});

// A face naming a vertex further back than the reader keeps is counted, not drawn. Pieces read
// in a hurry (skimmed) still number the vertices after them, and still draw a figure that has no
// triangle yet.
test('faces beyond the kept vertices are counted; a skimmed piece keeps the numbering', () => {
  const text = `g hip:1\n${'v 1 1 1\n'.repeat(10)}f 1 2 3\nf -1 -2 -3\n`;
  const { mesh } = readRaw(text, text.length, { vertexWindow: 4 });
  assert.deepEqual([mesh.count, mesh.unreachable], [1, 1]);
  const skimming = reader();
  const add = (text, skim) => skimming.add(new Uint8Array(Buffer.from(text)), skim);
  add('g hip:1\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n', true);
  add('g head:1\nv 9 9 9\nv 9 9 9\nv 9 9 9\nf 4 5 6\n', true);
  add('g hip:2\nv 2 0 0\nv 0 2 0\nv 0 0 2\nf 7 8 9\nf 4 5 6\n', false);
  const read = skimming.end();
  assert.deepEqual(
    Array.from(read.positions),
    [1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 0, 0, 0, 2],
  );
  assert.deepEqual(
    Array.from(read.figureOf, (f) => read.figures[f]),
    ['1', '2'],
  );
  assert.deepEqual([read.unreachable, read.skimmed], [1, 81]);
});

// Picking a figure changes only its corners' colours: the others go faint, nearly transparent,
// and its props stay grey.
test('a figure picked is shown alone by the colours alone', () => {
  const text = 'v 0 0 0\nv 1 0 0\nv 0 1 0\ng hip:1\nf 1 2 3\ng Box:1\nf 1 2 3\ng hip:2\nf 1 2 3\n';
  const { mesh } = readRaw(text, text.length);
  const colours = triangleColours(mesh, {
    figures: [
      ['1', 0xff0000, ['Box']],
      ['2', 0x00ff00, []],
    ],
    propColour: 0x9a9a9a,
  });
  assert.deepEqual(Array.from(colours), [0xff0000, 0x9a9a9a, 0x00ff00]);
  const positions = mesh.positions.slice();
  const corners = new Uint8Array(mesh.count * 12);
  const alphas = (picked) => {
    paintCorners(mesh, colours, picked, corners);
    return Array.from({ length: mesh.count }, (_, t) => corners[12 * t + 3]);
  };
  assert.deepEqual(alphas(-1), [255, 255, 255]);
  const second = mesh.figures.indexOf('2');
  const faint = alphas(second);
  assert.deepEqual(
    faint.map((a) => a === 255),
    [false, false, true],
  );
  assert.deepEqual(Array.from(corners.subarray(24, 28)), [0, 255, 0, 255]);
  assert.deepEqual(mesh.positions, positions, 'the geometry is as it was');
});
