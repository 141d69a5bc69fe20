// The page's WebAssembly module under Node, called as the worker calls it, on files in its memory
// file system: the scratch file's bound, the part list's errors, the output name, the progress
// and a refused write.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { root, site } from './site.mjs';

const require = createRequire(import.meta.url);
const createFigmergCore = require(path.join(site, 'figmerg-core.js'));
const wasmBinary = readFileSync(path.join(site, 'figmerg-core.wasm'));

// A fresh module; what it writes, prints and reports is kept in the returned record.
async function core({ scratchBytes = 0, refuseOutput = false } = {}) {
  const run = { output: [], printed: [], errors: [], progress: [] };
  run.core = await createFigmergCore({
    wasmBinary,
    scratchBytes,
    print: (line) => run.printed.push(line),
    printErr: (line) => run.errors.push(line),
    onOutput: (view) => {
      run.output.push(Buffer.from(view));
      return !refuseOutput;
    },
    onProgress: (done) => run.progress.push(done),
  });
  run.core.FS.mkdir('/in');
  run.core.FS.chdir('/in');
  return run;
}

function consolidate(run, name, text, { allParts = true, objects = false } = {}) {
  run.core.FS.writeFile(name, text);
  const result = JSON.parse(run.core.ccall('FigmergConsolidate', 'string',
    ['string', 'boolean', 'boolean'], [name, allParts, objects]));
  result.reason = run.core.ccall('FigmergReason', 'string', [], []);
  return result;
}

test('a part name past the scratch bound fails as a full scratch file, and within it is kept', async () => {
  const input = `v 1\ng ${'n'.repeat(300000)}:7\nv 2\n`;
  const bounded = await core({ scratchBytes: 100000 });
  const refused = consolidate(bounded, 'long.obj', input);
  assert.equal(refused.scratchFailed, true);
  assert.equal(refused.writeFailed, false);
  assert.equal(refused.reason, 'No space left on device');

  const roomy = await core({ scratchBytes: 1 << 20 });
  const kept = consolidate(roomy, 'long.obj', input);
  assert.equal(kept.scratchFailed, false);
  assert.equal(kept.rewritten, 1);
  assert.equal(Buffer.concat(roomy.output).toString(), 'v 1\r\ng Figure_7\r\n\r\nv 2\r\n');
});

test('the progress counts every byte, and the output is figmerg-cli\'s', async () => {
  const run = await core();
  const sample = readFileSync(path.join(root, 'examples/two_figures.obj'));
  const r = consolidate(run, 'two_figures.obj', sample, { allParts: false, objects: true });
  assert.equal(r.rewritten, 108);
  assert.equal(r.figures, 2);
  assert.equal(run.progress.at(-1), sample.length);
  assert.ok(run.progress.every((n, i) => i === 0 || n > run.progress[i - 1]));
  const out = Buffer.concat(run.output).toString('latin1');
  assert.match(out, /^o Figure_1\r\ng Figure_1\r\n\r\n/m);
  assert.match(out, /\r\ng Box_1:3\r\n/);
});

test('a refused write stops the run as a write failure', async () => {
  const run = await core({ refuseOutput: true });
  const r = consolidate(run, 'a.obj', 'g hip:1\nv 1 2 3\n'.repeat(50000));
  assert.equal(r.writeFailed, true);
  assert.equal(r.readFailed, false);
  assert.equal(run.output.length, 1, 'nothing is written after the refusal');
});

test('a missing input is an open failure with the system\'s reason', async () => {
  const run = await core();
  const r = JSON.parse(run.core.ccall('FigmergConsolidate', 'string',
    ['string', 'boolean', 'boolean'], ['nothing.obj', true, false]));
  assert.equal(r.openFailed, true);
  assert.equal(run.core.ccall('FigmergReason', 'string', [], []), 'No such file or directory');
});

test('part lists are read with figmerg-cli\'s rules and errors', async () => {
  const cases = [
    { what: 'good', text: 'hip\r\n# a comment\n\n  chest \n', code: 0, errors: [] },
    { what: 'long name', text: `hip\n${'x'.repeat(129)}\n`, code: 2,
      errors: ['figmerg-cli: list.txt line 2: a part name longer than 128 bytes'] },
    { what: 'no names', text: '# none\n', code: 2,
      errors: ['figmerg-cli: list.txt holds no part names'] },
    { what: 'too big', text: 'hip\n'.repeat(300000), code: 2,
      errors: ['figmerg-cli: list.txt is over 1024 KiB: not a part list'] },
  ];
  for (const c of cases) {
    const run = await core();
    run.core.FS.writeFile('list.txt', c.text);
    const code = run.core.ccall('FigmergLoadParts', 'number', ['string'], ['list.txt']);
    assert.equal(code, c.code, c.what);
    assert.deepEqual(run.errors, c.errors, c.what);
  }
  // The loaded list decides which groups are human parts.
  const run = await core();
  run.core.FS.writeFile('list.txt', 'lThigh\n');
  run.core.ccall('FigmergLoadParts', 'number', ['string'], ['list.txt']);
  const r = consolidate(run, 'a.obj', 'g lThigh:1\ng hip:1\n', { allParts: false });
  assert.equal(r.rewritten, 1);
  assert.equal(Buffer.concat(run.output).toString(), 'g Figure_1\r\n\r\ng hip:1\r\n');
});

test('output names are proposed as the other programs propose them', async () => {
  const run = await core();
  const cases = [
    ['fig.obj', 'figcons.obj', true],
    ['Scene.OBJ', 'Scenecons.obj', true],
    ['model.Obj', 'modelcons.obj', true],
    ['notes.txt', 'notescons.obj', false],
    ['obj', 'objcons.obj', false],
  ];
  for (const [name, proposal, isObj] of cases) {
    assert.equal(run.core.ccall('FigmergProposal', 'string', ['string'], [name]), proposal, name);
    assert.equal(run.core.ccall('FigmergIsObj', 'boolean', ['string'], [name]), isObj, name);
  }
});
