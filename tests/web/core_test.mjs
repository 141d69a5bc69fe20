// The page's WebAssembly module under Node, called as the worker calls it, the input pushed in
// pieces: its answers as JSON (the job's result, the listing, the part list's refusals), the
// scratch file's bound, the progress, a stop, a failed read and a refused write; counts and
// output compared with figmerg-cli's.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { packListing, unpackListing } from '../../web/listing.js';
import { messages, root, site } from './site.mjs';

// Emscripten's ES module glue still reads CommonJS's __dirname under Node, for where to find the
// .wasm; it is handed the bytes here instead.
globalThis.__dirname = site;
const { default: createFigmergCore } = await import(
  pathToFileURL(path.join(site, 'figmerg-core.js'))
);
const wasmBinary = readFileSync(path.join(site, 'figmerg-core.wasm'));
const cli = path.resolve(process.env.FIGMERG_CLI || path.join(root, 'build/figmerg-cli'));
const work = mkdtempSync(path.join(tmpdir(), 'figmerg-core-'));

after(() => rmSync(work, { recursive: true, force: true }));

// A fresh module; what it writes and reports is kept in the returned record. onPercent, when
// given, is called with the module at each percent it reports.
async function core({ scratchBytes = 0, refuseOutput = false, onPercent = null } = {}) {
  const run = { output: [], progress: [] };
  run.core = await createFigmergCore({
    wasmBinary,
    scratchBytes,
    onOutput: (view) => {
      run.output.push(Buffer.from(view));
      return !refuseOutput;
    },
    onProgress: (percent) => {
      run.progress.push(percent);
      if (onPercent) onPercent(run.core, percent);
    },
  });
  run.core.FS.mkdir('/in');
  run.core.FS.chdir('/in');
  return run;
}

// A listing as the page reads it, once the worker has packed it (web/listing.js).
function throughPage(listing) {
  const read = unpackListing(packListing(listing));
  const figures = Array.from({ length: read.count }, (_, i) => read.figure(i));
  return { groups: read.groups, figures, unlistedGroups: read.unlistedGroups };
}

// The raw JSON text of a call that takes names, and its value.
function answer(run, name, ...args) {
  return run.core.ccall(
    name,
    'string',
    args.map(() => 'string'),
    args,
  );
}
const call = (run, name, ...args) => JSON.parse(answer(run, name, ...args));

// Runs the job on text as the worker does, pushing it in pieces of piece bytes (the browser's
// reads come in pieces of any size); failAt: the input fails to read after that many bytes, as a
// file the browser no longer gives does.
function consolidate(
  run,
  text,
  { allParts = true, objects = false, piece = 65536, failAt = -1, raw = false } = {},
) {
  const bytes = Buffer.from(text);
  run.core.ccall(
    'FigmergBegin',
    null,
    ['number', 'boolean', 'boolean'],
    [bytes.length, allParts, objects],
  );
  const end = failAt >= 0 ? failAt : bytes.length;
  for (let at = 0; at < end; at += piece) {
    if (!run.core.pushInput(bytes.subarray(at, Math.min(at + piece, end)))) break;
  }
  const failed = failAt >= 0;
  const answered = run.core.ccall(
    'FigmergEnd',
    'string',
    ['boolean', 'string'],
    [failed, failed ? 'it changed since it was chosen' : ''],
  );
  return raw ? answered : JSON.parse(answered);
}

// figmerg-cli's output for input, and all it says about it.
function cliRun(input, args) {
  const out = path.join(work, 'cli-out.obj');
  rmSync(out, { force: true });
  const run = spawnSync(cli, [...args, '-f', '-o', out, input]);
  // 1: nothing rewritten, a copy was written
  assert.ok(run.status === 0 || run.status === 1, `${cli}: ${run.stderr}`);
  return { bytes: readFileSync(out), report: `${run.stdout}${run.stderr}` };
}

test('a part name past the scratch bound fails as a full scratch file, and within it is kept', async () => {
  const input = `v 1\ng ${'n'.repeat(300000)}:7\nv 2\n`;
  const bounded = await core({ scratchBytes: 100000 });
  const refused = consolidate(bounded, input);
  assert.equal(refused.failed, messages.kFailedScratch);
  assert.equal(refused.why, 'No space left on device');

  const roomy = await core({ scratchBytes: 1 << 20 });
  const kept = consolidate(roomy, input);
  assert.equal(kept.failed, messages.kFailedNone);
  assert.equal(kept.why, '');
  assert.equal(kept.counts.rewritten, 1);
  assert.equal(Buffer.concat(roomy.output).toString(), 'v 1\r\ng Figure_7\r\n\r\nv 2\r\n');
});

test("the progress rises in whole percent to 100, and the output is figmerg-cli's", async () => {
  const input = path.join(work, 'progress.obj');
  execFileSync('python3', [
    path.join(root, 'bench/gen_export.py'),
    '--size',
    '3M',
    '--seed',
    '4',
    '-o',
    input,
  ]);
  const run = await core();
  const r = consolidate(run, readFileSync(input), {
    allParts: false,
    objects: true,
  });
  assert.equal(r.failed, messages.kFailedNone);
  assert.equal(r.inputSize, readFileSync(input).length);
  assert.equal(run.progress.at(-1), 100);
  assert.ok(run.progress.length > 3, `${run.progress}`);
  assert.ok(
    run.progress.every((n, i) => Number.isInteger(n) && (i === 0 || n > run.progress[i - 1])),
    `${run.progress}`,
  );
  assert.ok(Buffer.concat(run.output).equals(cliRun(input, ['--human', '--objects']).bytes));
});

test("a run's counts are the numbers figmerg-cli reports", async () => {
  const scene = path.join(work, 'scene.obj');
  execFileSync('python3', [
    path.join(root, 'bench/gen_export.py'),
    '--figures',
    '4',
    '--props',
    '3',
    '--verts',
    '60',
    '--seed',
    '5',
    '-o',
    scene,
  ]);
  const marked = path.join(work, 'marked.obj');
  writeFileSync(
    marked,
    Buffer.concat([readFileSync(scene), Buffer.from('\x1ag hip:9\nv 1 2 3\n')]),
  );
  const none = path.join(work, 'plain.obj');
  writeFileSync(none, 'v 1 2 3\ng box\nf 1 1 1\n');
  const cases = [
    { input: scene, allParts: true, objects: false, args: ['--all'] },
    { input: scene, allParts: false, objects: true, args: ['--human', '--objects'] },
    { input: marked, allParts: false, objects: false, args: ['--human'] },
    { input: none, allParts: true, objects: true, args: ['--all', '--objects'] },
  ];
  for (const c of cases) {
    const what = `${path.basename(c.input)} ${c.args.join(' ')}`;
    const run = await core();
    const r = consolidate(run, readFileSync(c.input), c);
    const { bytes, report } = cliRun(c.input, c.args);
    assert.ok(Buffer.concat(run.output).equals(bytes), what);
    const created = /\((\d+) groups? rewritten, (more than )?(\d+) figures?\)/.exec(report);
    if (created) {
      assert.equal(r.counts.rewritten, Number(created[1]), what);
      assert.equal(r.counts.moreFigures, Boolean(created[2]), what);
      assert.equal(r.counts.figures, Number(created[3]), what);
    } else {
      assert.equal(r.counts.rewritten, 0, `${what}: ${report}`);
      const added = /with (\d+) object lines? added/.exec(report);
      assert.equal(r.counts.objectLinesAdded, added ? Number(added[1]) : 0, `${what}: ${report}`);
    }
    const mark = /at byte (\d+): the (\d+) bytes? after it/.exec(report);
    assert.equal(r.counts.endMarkAt, mark ? Number(mark[1]) : -1, `${what}: ${report}`);
    assert.equal(r.bytesNotCopied, mark ? Number(mark[2]) : 0, `${what}: ${report}`);
    assert.equal(r.counts.bytesAfterEndMark, Boolean(mark), what);
  }
});

test('a refused write stops the run as an output failure', async () => {
  const run = await core({ refuseOutput: true });
  const r = consolidate(run, 'g hip:1\nv 1 2 3\n'.repeat(50000));
  assert.equal(r.failed, messages.kFailedOutput);
  assert.equal(run.output.length, 1, 'nothing is written after the refusal');
});

test('a stop asked for during a run ends it after that chunk, with nothing more written', async () => {
  const input = 'g hip:1\nv 1 2 3\n'.repeat(400000); // 6.4 MB, many chunks
  let stops = 1;
  const run = await core({
    onPercent: (module, percent) => percent >= 10 && stops-- > 0 && module._FigmergStop(),
  });
  const r = consolidate(run, input);
  assert.equal(r.failed, messages.kFailedStopped);
  assert.ok(run.progress.at(-1) < 20, `${run.progress}`);
  const written = Buffer.concat(run.output).length;
  assert.ok(written < input.length / 4, `${written} bytes written`);
  // The next run starts afresh.
  run.output.length = 0;
  const again = consolidate(run, input);
  assert.equal(again.failed, messages.kFailedNone);
  assert.equal(again.counts.rewritten, 400000);
});

test("a read that fails comes back as the input's failure, with the page's reason", async () => {
  const text = 'g hip:1\nv 1 2 3\n'.repeat(50000);
  for (const failAt of [0, 100, 300000]) {
    const run = await core();
    const r = consolidate(run, text, { failAt });
    assert.equal(r.failed, messages.kFailedInput, `after ${failAt} bytes`);
    assert.equal(r.why, 'it changed since it was chosen', `after ${failAt} bytes`);
    assert.equal(r.inputSize, text.length);
  }
});

test('the output is the same whatever the size of the pieces pushed', async () => {
  const text = Buffer.from('v 1 2 3\r\ng lThigh:2\nf 1 1 1\ng box\r\ng hip:10\n\x1ag hip:9\n');
  const whole = await core();
  const expected = consolidate(whole, text, { piece: text.length });
  for (const piece of [1, 2, 7]) {
    const run = await core();
    assert.deepEqual(consolidate(run, text, { piece }), expected, `pieces of ${piece}`);
    assert.ok(Buffer.concat(run.output).equals(Buffer.concat(whole.output)), `pieces of ${piece}`);
  }
});

test("part lists are read with the core's rules, and a refusal says its line", async () => {
  const cases = [
    {
      what: 'good',
      text: 'hip\r\n# a comment\n\n  chest \n',
      want: { failed: messages.kFailedNone, line: 0, why: '', names: 2 },
    },
    {
      what: 'long name',
      text: `hip\n${'x'.repeat(129)}\n`,
      want: {
        failed: messages.kRefusedBadLine,
        line: 2,
        why: 'a part name longer than 128 bytes',
        names: 1,
      },
    },
    {
      what: 'no names',
      text: '# none\n',
      want: { failed: messages.kRefusedNoNames, line: 0, why: '', names: 0 },
    },
    {
      what: 'too big',
      text: 'hip\n'.repeat(300000),
      want: { failed: messages.kRefusedTooLarge, line: 0, why: '', names: 0 },
    },
    {
      what: 'missing',
      text: null,
      want: {
        failed: messages.kRefusedUnreadable,
        line: 0,
        why: 'No such file or directory',
        names: 0,
      },
    },
  ];
  for (const c of cases) {
    const run = await core();
    if (c.text !== null) run.core.FS.writeFile('list.txt', c.text);
    assert.deepEqual(
      call(run, 'FigmergLoadParts', 'list.txt'),
      { ...c.want, maxBytes: 1024 * 1024 },
      c.what,
    );
  }
  // The loaded list decides which groups are human parts, until it is forgotten.
  const run = await core();
  run.core.FS.writeFile('list.txt', 'lThigh\n');
  call(run, 'FigmergLoadParts', 'list.txt');
  const text = 'g lThigh:1\ng hip:1\n';
  const listed = consolidate(run, text, { allParts: false });
  assert.equal(listed.counts.rewritten, 1);
  assert.equal(Buffer.concat(run.output).toString(), 'g Figure_1\r\n\r\ng hip:1\r\n');
  assert.deepEqual(
    listed.listing.figures.map((f) => f.human),
    [1],
  );
  assert.equal(call(run, 'FigmergLoadParts', '').failed, messages.kFailedNone);
  assert.equal(consolidate(run, text, { allParts: false }).counts.rewritten, 2);
});

test('the listing names figures and props as JSON, whatever bytes their names hold', async () => {
  const run = await core();
  // Each figure's text after "g hip:", and each prop's name: a quote, a backslash, ESC, DEL, a C1
  // control, valid UTF-8, and sequences that are not UTF-8 (over-long, a surrogate, past
  // U+10FFFF, cut short, a stray continuation byte).
  const names = [
    Buffer.from('say "hi"\\ now'),
    Buffer.from([0x61, 0x1b, 0x5b, 0x33, 0x31, 0x6d, 0x7f, 0xc2, 0x85, 0x62]),
    Buffer.from('Ünïcødé 😀'),
    Buffer.from([0xe0, 0x80, 0x80, 0x2d, 0xed, 0xa0, 0x80, 0x2d, 0xf4, 0x90, 0x80, 0x80]),
    Buffer.from([0xe2, 0x82, 0x2d, 0x80, 0x2d, 0xf0, 0x9f, 0x98, 0x2d, 0xff, 0xc0, 0xaf]),
  ];
  const lines = [];
  for (const name of names) lines.push(Buffer.from('g '), name, Buffer.from(':1\n'));
  for (const name of names) lines.push(Buffer.from('g hip:'), name, Buffer.from('\n'));
  const raw = consolidate(run, Buffer.concat(lines), { raw: true });
  assert.match(raw, /a\\u001b\[31m\\u007f\u0085b/, 'control bytes are escaped');
  assert.match(raw, /say \\"hi\\"\\\\ now/, 'a quote and a backslash are escaped');
  const { listing, ...result } = JSON.parse(raw);
  assert.equal(result.failed, messages.kFailedNone);
  const decoded = names.map((n) => new TextDecoder().decode(n));
  assert.deepEqual(
    listing.figures.slice(1).map((f) => f.text),
    decoded,
  );
  assert.deepEqual(listing.figures[0].props, decoded, "figure 1's props");
  assert.equal(listing.groups, names.length * 2);
  assert.equal(listing.unlistedGroups, 0);
  assert.deepEqual(throughPage(listing), listing, 'as the page reads it');
  // What these files do not reach: no figure, empty names, counts past 2^32, props not listed.
  const edges = [
    { groups: 0, figures: [], unlistedGroups: 0 },
    {
      groups: 2 ** 40,
      figures: [
        { text: '', groups: 2 ** 40, human: 0, props: ['', 'a'], unlistedProps: 2 ** 33 },
        { text: 'b', groups: 1, human: 1, props: [], unlistedProps: 0 },
        { text: '', groups: 1, human: 1, props: [''], unlistedProps: 1 },
      ],
      unlistedGroups: 7,
    },
  ];
  for (const edge of edges) assert.deepEqual(throughPage(edge), edge, JSON.stringify(edge));
});

test('every run lists the whole file, whatever it rewrites', async () => {
  const scene = path.join(work, 'listed.obj');
  execFileSync('python3', [
    path.join(root, 'bench/gen_export.py'),
    '--figures',
    '130',
    '--props',
    '4',
    '--verts',
    '8',
    '--seed',
    '9',
    '-o',
    scene,
  ]);
  const text = Buffer.concat([readFileSync(scene), Buffer.from('\x1ag hip:after\nv 1 2 3\n')]);
  // The run of every part without object lines lists through its own filter; the others beside it.
  const cases = [
    { allParts: true, objects: false },
    { allParts: true, objects: true },
    { allParts: false, objects: false },
    { allParts: false, objects: true, piece: 3 },
  ];
  const listings = [];
  for (const c of cases) {
    const run = await core();
    const r = consolidate(run, text, c);
    assert.equal(r.failed, messages.kFailedNone, JSON.stringify(c));
    listings.push(r.listing);
  }
  assert.ok(listings[0].figures.length > 100, `${listings[0].figures.length} figures`);
  // Groups after the end-of-file mark are not listed, as they are not rewritten.
  assert.ok(!listings[0].figures.some((f) => f.text === 'after'), 'nothing after the mark');
  for (const [i, listing] of listings.entries()) {
    assert.deepEqual(listing, listings[0], JSON.stringify(cases[i]));
  }
  assert.deepEqual(throughPage(listings[0]), listings[0], 'as the page reads it');
  // With a part list loaded the run rewrites only its parts, and the listing counts them as human.
  const run = await core();
  run.core.FS.writeFile('list.txt', 'hip\n');
  call(run, 'FigmergLoadParts', 'list.txt');
  const { listing } = consolidate(run, text);
  assert.deepEqual(
    listing.figures.map((f) => f.text),
    listings[0].figures.map((f) => f.text),
  );
  // Each generated figure has one hip; the props' own figures have none.
  assert.deepEqual(
    listing.figures.map((f) => f.human),
    listings[0].figures.map((f) => (f.human > 0 ? 1 : 0)),
  );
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
