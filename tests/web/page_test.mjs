// The page in headless Chromium, worked as a user works it: its saved files are figmerg-cli's
// bytes for the same options, its failures are said on the page, and nothing it loads comes
// from anywhere but its own origin.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { consolidate, expect, launchBrowser, messages, openPage, reportLines, root, save,
  serveSite } from './site.mjs';

const { kCreated, kEndMark, kNotObj, kNotPoser, kOneAtATime } = messages;
// Text as a regular expression matches it, and a report line that starts with it.
const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const startsWith = (text) => new RegExp(`^${literally(text)}`);

const cli = path.resolve(process.env.FIGMERG_CLI || path.join(root, 'build/figmerg-cli'));
const sample = path.join(root, 'examples/two_figures.obj');
const work = mkdtempSync(path.join(tmpdir(), 'figmerg-web-'));
const screenshot = process.env.FIGMERG_WEB_SCREENSHOT || path.join(root, 'build-web/page.png');

let server;
let browser;
let visit; // the page of the current group of tests

function file(name, text) {
  const p = path.join(work, name);
  writeFileSync(p, text);
  return p;
}

// figmerg-cli's output for input with the options a page run uses.
function cliOutput(input, { human = false, objects = false, parts = null }) {
  const out = path.join(work, 'cli-out.obj');
  rmSync(out, { force: true });
  const args = [parts ? ['--parts', parts] : human ? '--human' : '--all'].flat();
  if (objects) args.push('--objects');
  try {
    execFileSync(cli, [...args, '-f', '-o', out, input], { stdio: 'pipe' });
  } catch (e) {
    if (e.status !== 1) throw e; // 1: nothing rewritten, a copy was written
  }
  return readFileSync(out);
}

// figmerg-cli --list's lines for input, run beside it so that it names the file as the page does.
function cliListing(input) {
  const text = execFileSync(cli, ['--list', path.basename(input)], { cwd: path.dirname(input) });
  return text.toString().split('\n').filter((line) => line !== '').map((line) => line.trim());
}

// Drops files made in the page on its body, as a file manager would.
async function drop(page, files) {
  await page.evaluate((files) => {
    const data = new DataTransfer();
    for (const [name, text] of files) data.items.add(new File([text], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
  }, files);
}

before(async () => {
  server = await serveSite();
  browser = await launchBrowser();
  visit = await openPage(browser, server.url);
});

after(async () => {
  assert.deepEqual(visit.foreign, [], 'no request leaves the page\'s origin');
  assert.deepEqual(visit.consoleErrors, [], 'nothing went wrong in the page\'s console');
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

describe('saved bytes equal figmerg-cli\'s', () => {
  const scene = path.join(work, 'scene.obj');
  const partList = file('my-parts.txt', '# only the legs\r\nlThigh\nrThigh\n  lShin\t\nrShin\n');

  before(() => {
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--figures', '4', '--props',
      '3', '--verts', '60', '--line-end', 'lf', '--seed', '5', '-o', scene]);
  });

  const runs = [];
  for (const input of ['sample', 'scene']) {
    for (const human of [false, true]) {
      for (const objects of [false, true]) runs.push({ input, human, objects, parts: false });
    }
    runs.push({ input, human: true, objects: false, parts: true });
    runs.push({ input, human: true, objects: true, parts: true });
  }
  for (const run of runs) {
    const what = `${run.input}, ${run.parts ? 'my own part list' : run.human ? 'only human parts' :
      'all model parts'}${run.objects ? ', one object per figure' : ''}`;
    test(what, async () => {
      const input = run.input === 'sample' ? sample : scene;
      const options = { ...run, parts: run.parts ? partList : null };
      const report = await consolidate(visit.page, { ...options, file: input });
      const base = path.basename(input, '.obj');
      const want = cliOutput(input, options);
      const saved = await save(visit.page);
      assert.equal(saved.name, `${base}cons.obj`);
      assert.ok(saved.bytes.equals(want), `the page saved ${saved.bytes.length} bytes, ` +
        `figmerg-cli wrote ${want.length}`);
      assert.match(report.at(-1), new RegExp(`^${literally(kCreated)}: \\S+cons\\.obj ` +
        '\\(\\d+ groups? rewritten, \\d+ figures?\\)$'));
    });
  }
});

describe('a result goes when a choice it was made with changes', () => {
  const other = path.join(work, 'other.obj');
  const legs = file('legs.txt', 'lThigh\nrThigh\nlShin\nrShin\n');

  before(() => {
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--figures', '2', '--props',
      '1', '--verts', '40', '--seed', '9', '-o', other]);
  });

  // first: the run before the change; change: what the user does; then: the options the page
  // holds afterwards, which its next run must be made with.
  const cases = [
    {
      what: 'another file chosen',
      first: {},
      change: (page) => page.getByLabel('choose an .OBJ file').setInputFiles(other),
      then: { file: other },
    },
    {
      what: 'another file dropped',
      first: { human: true },
      change: (page) => drop(page, [['dropped.obj', readFileSync(other, 'latin1')]]),
      then: { file: other, name: 'dropped', human: true },
      report: ['dropped.obj: choose how, then "consolidate"'],
    },
    {
      what: 'the mode',
      first: {},
      change: (page) => page.getByLabel('only human parts').check(),
      then: { human: true },
    },
    {
      what: 'the mode, back',
      first: { human: true, objects: true },
      change: (page) => page.getByLabel('all model parts').check(),
      then: { objects: true },
    },
    {
      what: 'object lines',
      first: { human: true },
      change: (page) => page.getByLabel('one object per figure').check(),
      then: { human: true, objects: true },
    },
    {
      what: 'object lines, off',
      first: { objects: true },
      change: (page) => page.getByLabel('one object per figure').uncheck(),
      then: {},
    },
    {
      what: 'a part list chosen',
      first: {},
      change: (page) => page.getByLabel('my own part list').setInputFiles(legs),
      then: { human: true, parts: legs },
    },
    {
      what: 'the part list taken away',
      first: { human: true, parts: legs },
      change: (page) => page.getByLabel('my own part list').setInputFiles([]),
      then: { human: true },
    },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const { page } = visit;
      const saveButton = page.getByRole('button', { name: /^Save / });
      const report = await consolidate(page, { file: sample, ...c.first });
      assert.match(report.at(-1), startsWith(`${kCreated}: two_figurescons.obj`));
      await expect(saveButton).toBeVisible();
      await expect(page.locator('#preview')).toBeVisible();

      await c.change(page);
      await expect(saveButton).toBeHidden();
      await expect(page.locator('#view')).toBeHidden();
      await expect(page.locator('#preview')).toBeHidden();
      await expect(page.locator('#legend li')).toHaveCount(0);
      await expect(page.locator('#report p')).toHaveText(c.report ?? []);

      await page.evaluate(() => delete document.body.dataset.state);
      await page.getByRole('button', { name: 'consolidate', exact: true }).click();
      await page.waitForFunction(() => document.body.dataset.state === 'done', null,
        { timeout: 600000 });
      const { file: input = sample, name = path.basename(input, '.obj'), ...options } = c.then;
      const saved = await save(page);
      const want = cliOutput(input, options);
      assert.equal(saved.name, `${name}cons.obj`);
      assert.ok(saved.bytes.equals(want), `the page saved ${saved.bytes.length} bytes, ` +
        `figmerg-cli wrote ${want.length}`);
    });
  }
});

describe('the page\'s messages, failures said on the page', () => {
  const cases = [
    {
      what: 'a file that is not a Poser export',
      file: () => file('notes.obj', 'just some text\r\nv 1 2 3\r\n'),
      want: ['reading this file: notes.obj',
        `${kNotPoser}: notes.obj`],
    },
    {
      what: 'a name not ending in .obj: warned, and the run goes on',
      file: () => file('scene.txt', 'g hip:1\nv 1 2 3\n'),
      want: ['reading this file: scene.txt', `${kNotObj}: scene.txt`,
        `${kCreated}: scenecons.obj (1 group rewritten, 1 figure)`],
    },
    {
      what: 'an end-of-file mark with bytes after it',
      file: () => file('marked.obj', 'g hip:1\nv 1 2 3\n\x1ag hip:2\nv 4 5 6\n'),
      want: ['reading this file: marked.obj',
        `${kCreated}: markedcons.obj (1 group rewritten, 1 figure)`, kEndMark],
    },
    {
      what: 'an empty file',
      file: () => file('empty.obj', ''),
      want: ['reading this file: empty.obj',
        `${kNotPoser}: empty.obj`],
    },
    {
      what: 'a part list with an over-long name',
      file: () => sample,
      parts: () => file('long-parts.txt', `hip\n${'x'.repeat(129)}\n`),
      want: ['reading this file: two_figures.obj',
        'long-parts.txt line 2: a part name longer than 128 bytes'],
    },
    {
      what: 'a part list with no names',
      file: () => sample,
      parts: () => file('no-parts.txt', '# nothing here\n\n'),
      want: ['reading this file: two_figures.obj', 'no-parts.txt holds no part names'],
    },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const report = await consolidate(visit.page, { file: c.file(), parts: c.parts?.() ?? null });
      assert.deepEqual(report, c.want);
    });
  }

  test('a file that can no longer be read', async () => {
    const gone = file('gone.obj', 'g hip:1\n');
    await visit.page.getByLabel('choose an .OBJ file').setInputFiles(gone);
    rmSync(gone);
    const report = await consolidate(visit.page, {});
    assert.equal(report[0], 'reading this file: gone.obj');
    assert.match(report.at(-1), /^I can't read this file: gone\.obj \(.+\)$/);
    assert.equal(await visit.page.getByRole('button', { name: /^Save / }).isVisible(), false);
  });

  test('a group line past the scratch bound is refused, with nothing to save', async () => {
    const long = path.join(work, 'long.obj');
    const name = Buffer.alloc(129 * 1024 * 1024, 'n');
    writeFileSync(long, Buffer.concat([Buffer.from('v 1 2 3\ng '), name, Buffer.from(':1\n')]));
    const report = await consolidate(visit.page, { file: long });
    rmSync(long);
    assert.equal(report.at(-1), 'I can\'t consolidate long.obj: one of its group lines is over ' +
      '128 MiB long, more than this page holds (No space left on device)');
    assert.equal(await visit.page.getByRole('button', { name: /^Save / }).isVisible(), false);
  });

  test('a part list with "all model parts" is refused', async () => {
    const { page } = visit;
    await page.getByLabel('choose an .OBJ file').setInputFiles(sample);
    await page.getByLabel('my own part list').setInputFiles(file('p.txt', 'hip\n'));
    await page.getByLabel('all model parts').check();
    await page.getByRole('button', { name: 'consolidate', exact: true }).click();
    assert.deepEqual(await reportLines(page),
      ['a part list names human parts: choose "only human parts" to use it']);
    await page.getByLabel('my own part list').setInputFiles([]);
  });
});

describe('dropping files on the page', () => {
  test('one file is chosen, and consolidated like a picked one', async () => {
    const text = readFileSync(sample, 'latin1');
    await drop(visit.page, [['dropped.obj', text]]);
    await visit.page.getByLabel('choose an .OBJ file').evaluate((i) => i.files[0].name)
      .then((name) => assert.equal(name, 'dropped.obj'));
    const report = await consolidate(visit.page, {});
    assert.equal(report.at(-1),
      `${kCreated}: droppedcons.obj (109 groups rewritten, 3 figures)`);
    const saved = await save(visit.page);
    assert.ok(saved.bytes.equals(cliOutput(sample, {})));
  });

  test('two files are refused', async () => {
    await drop(visit.page, [['a.obj', 'g hip:1\n'], ['b.obj', 'g hip:2\n']]);
    assert.deepEqual(await reportLines(visit.page), [kOneAtATime]);
  });
});

describe('while a file runs', () => {
  test('the controls wait and a second file is refused; the bar shows the percentage', async () => {
    const big = path.join(work, 'big.obj');
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--size', '60M', '-o', big]);
    const { page } = visit;
    await page.getByLabel('choose an .OBJ file').setInputFiles(big);
    await page.getByLabel('my own part list').setInputFiles([]);
    await page.evaluate(() => delete document.body.dataset.state);
    await page.getByRole('button', { name: 'consolidate', exact: true }).click();
    assert.equal(await page.getByRole('button', { name: 'consolidate', exact: true }).isDisabled(),
      true);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['g hip:1\n'], 'second.obj'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    });
    await page.waitForFunction(() => document.body.dataset.state === 'done', null,
      { timeout: 600000 });
    const report = await reportLines(page);
    assert.ok(report.includes(kOneAtATime), report.join('\n'));
    assert.match(report.at(-1), startsWith(`${kCreated}: bigcons.obj`));
    assert.equal(await page.locator('#progress').evaluate((p) => p.value), 100);
    assert.equal(await page.getByLabel('choose an .OBJ file').isEnabled(), true);
    rmSync(big);
  });
});

describe('what the file holds', () => {
  test('the preview gives each figure its own colour, and the legend lists them', async () => {
    const { page } = visit;
    const scene = path.join(work, 'preview.obj');
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--figures', '3', '--props',
      '2', '--verts', '300', '--seed', '2', '-o', scene]);
    await consolidate(page, { file: scene, human: true });
    await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
    const legend = await page.locator('#legend li').allTextContents();
    assert.deepEqual(legend, cliListing(scene));
    assert.ok(legend.includes('figure 3: 54 groups, 54 human parts'), legend.join('\n'));

    // The colours the view drew: the swatches' colours, each found among the canvas's pixels.
    const swatches = await page.locator('#legend .swatch').evaluateAll((s) =>
      s.map((e) => getComputedStyle(e).backgroundColor));
    const drawn = await page.locator('#preview').evaluate((canvas) => {
      const copy = document.createElement('canvas');
      copy.width = canvas.width;
      copy.height = canvas.height;
      const c = copy.getContext('2d');
      c.drawImage(canvas, 0, 0);
      const pixels = c.getImageData(0, 0, copy.width, copy.height).data;
      const hues = new Map(); // hue in steps of 10 degrees, among saturated pixels
      for (let i = 0; i < pixels.length; i += 4) {
        const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
        const max = Math.max(r, g, b);
        const min = Math.min(r, g, b);
        if (max - min < 60) continue;
        let h = max === r ? (g - b) / (max - min) : max === g ? 2 + (b - r) / (max - min) :
          4 + (r - g) / (max - min);
        h = Math.round(((h * 60 + 360) % 360) / 10) % 36;
        hues.set(h, (hues.get(h) || 0) + 1);
      }
      return [...hues.entries()].filter(([, n]) => n > 200).map(([h]) => h);
    });
    assert.ok(drawn.length >= 3, `the figures' colours are distinct: hues ${drawn}`);
    assert.equal(new Set(swatches.slice(0, 3)).size, 3);
    await page.screenshot({ path: screenshot, fullPage: true });
  });

  test('a file over the preview\'s size gets the legend only, and says why', async () => {
    const big = path.join(work, 'huge.obj');
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--size', '101M', '-o', big]);
    await consolidate(visit.page, { file: big });
    assert.equal(await visit.page.locator('#about-preview').textContent(),
      'no 3D view: the file is over 100 MB, more than this page draws');
    assert.equal(await visit.page.locator('#preview').isVisible(), false);
    assert.deepEqual(await visit.page.locator('#legend li').allTextContents(), cliListing(big));
    rmSync(big);
  });
});

describe('accessible', () => {
  test('every control has its label, is reached by the keyboard, and the report is announced', async () => {
    const page = (await openPage(browser, server.url)).page;
    const controls = [
      page.getByLabel('choose an .OBJ file'),
      page.getByLabel('all model parts'),
      page.getByLabel('one object per figure'),
      page.getByLabel('my own part list'),
      page.getByRole('button', { name: 'consolidate', exact: true }),
    ];
    const reached = new Set();
    for (let i = 0; i < 12; ++i) {
      await page.keyboard.press('Tab');
      reached.add(await page.evaluate(() => document.activeElement.id ||
        document.activeElement.value));
    }
    for (const id of ['input', 'all', 'objects', 'parts', 'run']) assert.ok(reached.has(id), id);
    for (const c of controls) assert.equal(await c.count(), 1);
    await page.getByLabel('only human parts').focus();
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.getByLabel('all model parts').isChecked(), true);
    assert.equal(await page.locator('#report').getAttribute('aria-live'), 'polite');
    await page.context().close();
  });
});
