// The preview's mesh reader against the plain reading of each line as text (split on blanks,
// Number and parseInt), on small files cut into pieces at every byte, since a run hands the
// reader its bytes in whatever pieces the reads give.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const { meshReader } = createRequire(import.meta.url)('../../web/preview_mesh.js');

// The plain reading: each line a string, ended by CR or LF, and each group's triangles; a group
// with none is left out.
function plainMesh(text, limit, pieceBytes) {
  const bytes = Buffer.from(text, 'latin1');
  const mesh = { positions: [], vertexCount: 0, groups: new Map([['', []]]), ended: false };
  let current = mesh.groups.get('');
  let seen = 0;
  let full = false;
  const line = (l) => {
    if (full && l.startsWith('g ')) mesh.ended = true;
    if (mesh.ended) return;
    if (l.startsWith('v ')) {
      const f = l.trim().split(/\s+/);
      for (let i = 0; i < 3; ++i) mesh.positions.push(Math.fround(Number(f[i + 1]) || 0));
      ++mesh.vertexCount;
    } else if (l.startsWith('f ')) {
      const corners = [];
      for (const token of l.trim().split(/\s+/).slice(1)) {
        const n = parseInt(token, 10);
        if (!Number.isNaN(n)) corners.push(n < 0 ? mesh.vertexCount + n : n - 1);
      }
      for (let i = 1; i + 1 < corners.length; ++i)
        current.push(corners[0], corners[i], corners[i + 1]);
    } else if (l.startsWith('g ')) {
      const raw = l.slice(2).replace(/^[ \t\r\v\f\n]+|[ \t\r\v\f\n]+$/g, '');
      let name;
      try {
        name = decodeURIComponent(escape(raw));
      } catch {
        name = raw;
      }
      if (!mesh.groups.has(name)) mesh.groups.set(name, []);
      current = mesh.groups.get(name);
    }
  };
  // The limit is looked at piece by piece, as the reader sees them.
  let carried = '';
  for (let at = 0; at < bytes.length && !mesh.ended; at += pieceBytes) {
    const piece = bytes.subarray(at, at + pieceBytes).toString('latin1');
    seen += Math.min(pieceBytes, bytes.length - at);
    full = seen > limit;
    const lines = (carried + piece).split(/[\r\n]/);
    carried = lines.pop();
    for (const l of lines) line(l);
  }
  if (!mesh.ended) line(carried);
  for (const [name, indices] of mesh.groups) if (indices.length === 0) mesh.groups.delete(name);
  return mesh;
}

function readMesh(text, limit, pieceBytes) {
  const bytes = Buffer.from(text, 'latin1');
  const reader = meshReader(limit);
  for (let at = 0; at < bytes.length; at += pieceBytes) {
    reader.add(new Uint8Array(bytes.subarray(at, at + pieceBytes)));
  }
  const mesh = reader.end();
  // Each group's triangles from its runs, in the order the groups first had one.
  const groups = new Map();
  for (const run of mesh.runs) {
    const indices = Array.from(mesh.indices.subarray(run.start, run.start + run.count), (i) =>
      i > 0x7fffffff ? i - 0x100000000 : i,
    );
    groups.set(run.name, [...(groups.get(run.name) ?? []), ...indices]);
  }
  return {
    positions: Array.from(mesh.positions.subarray(0, mesh.vertexCount * 3)),
    vertexCount: mesh.vertexCount,
    groups,
    ended: mesh.ended,
  };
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
];

test('the mesh reader reads each line as the plain reading does, in pieces of any size', () => {
  for (const [name, text] of kCases) {
    for (const pieceBytes of [1, 2, 3, 5, 7, 13, text.length]) {
      assert.deepEqual(
        readMesh(text, Infinity, pieceBytes),
        plainMesh(text, Infinity, pieceBytes),
        `${name}, pieces of ${pieceBytes} bytes`,
      );
    }
  }
});

test('past its share of the file the preview ends before the next group', () => {
  const text = 'g a:1\nv 1 1 1\nf 1 1 1\ng b:1\nv 2 2 2\nf 2 2 2\ng c:1\nv 3 3 3\nf 3 3 3\n';
  for (const limit of [0, 10, 24, 30, 45, text.length]) {
    for (const pieceBytes of [1, 4, 9, 16]) {
      assert.deepEqual(
        readMesh(text, limit, pieceBytes),
        plainMesh(text, limit, pieceBytes),
        `limit ${limit}, pieces of ${pieceBytes}`,
      );
    }
  }
  assert.equal(readMesh(text, 10, 4).ended, true);
  assert.equal(readMesh(text, text.length, 4).ended, false);
});

test('a line longer than the reader keeps still counts as one vertex', () => {
  const long = `v 1 2 3${' '.repeat(17 * 1024 * 1024)}4\nv 5 6 7\nf -1 -2 -1\n`;
  const read = readMesh(long, Infinity, 1024 * 1024);
  assert.equal(read.vertexCount, 2);
  assert.deepEqual(read.positions.slice(3), [5, 6, 7]);
  assert.deepEqual(read.groups.get(''), [1, 0, 1]);
});

test('a group costs nothing until it has a face; a group that comes back makes another run', () => {
  const text = `v 0 0 0\n${'g empty:1\n'.repeat(50000)}g a:1\nf 1 1 1\ng b:1\nf 1 1 1\ng a:1\nf 1 1 1\n`;
  const reader = meshReader(Infinity);
  reader.add(new Uint8Array(Buffer.from(text, 'latin1')));
  const mesh = reader.end();
  assert.deepEqual(
    mesh.runs.map((r) => [r.name, r.start, r.count]),
    [
      ['a:1', 0, 3],
      ['b:1', 3, 3],
      ['a:1', 6, 3],
    ],
  );
  assert.equal(mesh.count, 9);
});

test("past its triangle budget the reader keeps an even sample of every group's faces", () => {
  // Three groups of 40 faces each, 120 triangles, where the reader keeps at most 16.
  let text = 'v 0 0 0\nv 1 0 0\nv 0 1 0\n';
  for (const name of ['a:1', 'b:2', 'c:3']) text += `g ${name}\n${'f 1 2 3\n'.repeat(40)}`;
  for (const pieceBytes of [1, 7, text.length]) {
    const bytes = Buffer.from(text, 'latin1');
    const reader = meshReader(Infinity, 16);
    for (let at = 0; at < bytes.length; at += pieceBytes) {
      reader.add(new Uint8Array(bytes.subarray(at, at + pieceBytes)));
    }
    const mesh = reader.end();
    assert.equal(mesh.sampled, true);
    assert.ok(mesh.count / 3 <= 16, `${mesh.count / 3} triangles kept`);
    const kept = new Map(mesh.runs.map((r) => [r.name, r.count / 3]));
    assert.deepEqual([...kept.keys()], ['a:1', 'b:2', 'c:3']);
    for (const [name, n] of kept) assert.ok(n >= 3, `${name}: ${n} triangles kept`);
    // The runs follow each other through the one array.
    mesh.runs.forEach((r, i) =>
      assert.equal(r.start, i === 0 ? 0 : mesh.runs[i - 1].start + mesh.runs[i - 1].count),
    );
    assert.equal(mesh.runs.at(-1).start + mesh.runs.at(-1).count, mesh.count);
  }
  const whole = meshReader(Infinity, 120);
  whole.add(new Uint8Array(Buffer.from(text, 'latin1')));
  assert.equal(whole.end().sampled, false, 'within the budget every face is kept');
});
