// The figure and part names the preview's mesh reader takes from group lines, against those the
// core lists for the same lines: the view colours each figure, and greys its props, by the
// legend's names, which are the core's, so a line the two read apart is drawn in the wrong colour.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { meshReader } from '../../web/preview_mesh.js';
import { messages, site } from './site.mjs';

// Loaded as core_test.mjs loads it.
globalThis.__dirname = site;
const { default: createFigmergCore } = await import(
  pathToFileURL(path.join(site, 'figmerg-core.js'))
);

// As the preview's worker hands them to its reader.
const kNames = {
  mark: messages.kFigureMarkText,
  shown: messages.kShownNameBytes,
  cut: messages.kCutShort,
};

let core;
before(async () => {
  core = await createFigmergCore({
    wasmBinary: readFileSync(path.join(site, 'figmerg-core.wasm')),
    onOutput: () => true,
  });
});

// The core's listing of bytes, rewriting every part, as the page's legend shows it: the figures
// and the part names (all props: none here is a human part's) in the order they come, and each
// figure's [figure, part] pairs.
function coreNames(bytes) {
  core.ccall('FigmergBegin', null, ['number', 'boolean', 'boolean'], [bytes.length, true, false]);
  core.pushInput(bytes);
  const r = JSON.parse(core.ccall('FigmergEnd', 'string', ['boolean', 'string'], [false, '']));
  assert.equal(r.failed, messages.kFailedNone);
  const figures = r.listing.figures;
  assert.ok(figures.every((f) => f.human === 0));
  return {
    figures: figures.map((f) => f.text),
    parts: [...new Set(figures.flatMap((f) => f.props))],
    groups: figures.flatMap((f) => f.props.map((part) => [f.text, part])),
  };
}

// The same from the preview's reader, handed the bytes in pieces of pieceBytes: the figures and
// parts of its name tables, and each drawn triangle's [figure, part] once, in the order they come.
function previewNames(bytes, pieceBytes) {
  const reader = meshReader({ names: kNames });
  for (let at = 0; at < bytes.length; at += pieceBytes) {
    reader.add(new Uint8Array(bytes.subarray(at, at + pieceBytes)));
  }
  const mesh = reader.end();
  const groups = new Map();
  for (let t = 0; t < mesh.count; ++t) {
    const group = [mesh.figures[mesh.figureOf[t]], mesh.parts[mesh.partOf[t]]];
    if (mesh.figureOf[t] !== 0) groups.set(JSON.stringify(group), group);
  }
  return {
    figures: mesh.figures.slice(1),
    parts: mesh.parts.slice(1),
    groups: [...groups.values()],
  };
}

// Group lines as bytes (one character a byte), and the figures the core names in them.
const kLines = [
  { what: 'a plain part group', line: 'g box:1', figures: ['1'] },
  { what: 'several colons', line: 'g box:1:2::', figures: ['1:2::'] },
  { what: 'a colon first', line: 'g :1', figures: ['1'] },
  { what: 'an empty figure', line: 'g box:', figures: [''] },
  { what: 'nothing but the colon', line: 'g :', figures: [''] },
  { what: 'no colon', line: 'g box', figures: [] },
  { what: 'blanks around the part', line: 'g  box :1', figures: ['1'] },
  { what: 'blanks around the figure', line: 'g box: 1 ', figures: [' 1 '] },
  { what: 'trailing tabs and other blanks', line: 'g box:1\t\v\f', figures: ['1\t\v\f'] },
  { what: 'a tab after the g', line: 'g\tbox:1', figures: [] },
  { what: 'an indented group line', line: ' g box:1', figures: [] },
  { what: 'UTF-8 names', line: 'g bo\xc3\xaete:\xc3\xa9t\xc3\xa9', figures: ['été'] },
  { what: 'Latin-1 names', line: 'g bo\xeete:\xe9t\xe9', figures: ['\ufffdt\ufffd'] },
  { what: 'a cut UTF-8 sequence', line: 'g box:1\xe2\x82', figures: ['1\ufffd'] },
  { what: 'a byte order mark', line: 'g box:\xef\xbb\xbf1', figures: ['\ufeff1'] },
  { what: 'control bytes', line: 'g b\x00x:1\x7f\x1b', figures: ['1\x7f\x1b'] },
  { what: 'an end-of-file mark in the figure', line: 'g box:1\x1a2', figures: ['1'] },
  { what: 'a long part', line: `g ${'p'.repeat(300)}:1`, figures: ['1'] },
  { what: 'a long figure', line: `g box:${'x'.repeat(250)}`, figures: [`${'x'.repeat(200)}...`] },
  {
    what: 'a long figure cut inside a character',
    line: `g box:${'x'.repeat(199)}\xc3\xa9`,
    figures: [`${'x'.repeat(199)}\ufffd...`],
  },
];

// Each line ended each way the core reads a line end, with a face after it, and as the file's
// last line with no line end and no face.
const kFiles = [
  ...['\n', '\r', '\r\n'].map((end) => ({
    end: JSON.stringify(end),
    faced: true,
    text: (line) => `v 0 0 0${end}v 1 0 0${end}v 0 1 0${end}${line}${end}f 1 2 3${end}`,
  })),
  { end: 'the file', faced: false, text: (line) => `v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n${line}` },
];

test('the preview names the figures and parts of every group line as the core lists them', () => {
  for (const { what, line, figures } of kLines) {
    for (const file of kFiles) {
      const bytes = Buffer.from(file.text(line), 'latin1');
      const listed = coreNames(bytes);
      const context = `${what}, ended by ${file.end}`;
      assert.deepEqual(listed.figures, figures, `the core's reading: ${context}`);
      for (const pieceBytes of [1, bytes.length]) {
        const drawn = previewNames(bytes, pieceBytes);
        const read = `${context}, pieces of ${pieceBytes}`;
        assert.deepEqual(drawn.figures, listed.figures, read);
        assert.deepEqual(drawn.parts, listed.parts, read);
        // A face after an end-of-file mark is read by neither.
        const drawable = file.faced && !line.includes('\x1a');
        assert.deepEqual(drawn.groups, drawable ? listed.groups : [], read);
      }
    }
  }
});
