// The page in headless Chromium, worked as a user works it: its saved files are figmerg-cli's
// bytes for the same options, its failures are said on the page, and nothing it loads comes
// from anywhere but its own origin.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  consolidate,
  expect,
  launchBrowser,
  messages,
  openPage,
  pickerScript,
  privateFiles,
  reportLines,
  root,
  save,
  serveSite,
} from './site.mjs';

const { kCreated, kEndMark, kNotObj, kNotPoser, kOneAtATime } = messages;
// The report's line once a result exists: the page says it is created only once it is saved.
const kReady = 'ready to save';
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
  return text
    .toString()
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => line.trim());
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
  assert.deepEqual(visit.foreign, [], "no request leaves the page's origin");
  assert.deepEqual(visit.consoleErrors, [], "nothing went wrong in the page's console");
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

describe("saved bytes equal figmerg-cli's", () => {
  const scene = path.join(work, 'scene.obj');
  const partList = file('my-parts.txt', '# only the legs\r\nlThigh\nrThigh\n  lShin\t\nrShin\n');

  before(() => {
    execFileSync('python3', [
      path.join(root, 'bench/gen_export.py'),
      '--figures',
      '4',
      '--props',
      '3',
      '--verts',
      '60',
      '--line-end',
      'lf',
      '--seed',
      '5',
      '-o',
      scene,
    ]);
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
    const what = `${run.input}, ${
      run.parts ? 'my own part list' : run.human ? 'only human parts' : 'all model parts'
    }${run.objects ? ', one object per figure' : ''}`;
    test(what, async () => {
      const input = run.input === 'sample' ? sample : scene;
      const options = { ...run, parts: run.parts ? partList : null };
      const report = await consolidate(visit.page, { ...options, file: input });
      const base = path.basename(input, '.obj');
      const want = cliOutput(input, options);
      assert.match(
        report.at(-1),
        new RegExp(`^${kReady}: \\S+cons\\.obj ` + '\\(\\d+ groups? rewritten, \\d+ figures?\\)$'),
      );
      assert.ok(
        !report.some((line) => line.startsWith(kCreated)),
        'not created before it is saved',
      );
      const saved = await save(visit.page);
      assert.equal(saved.name, `${base}cons.obj`);
      assert.ok(
        saved.bytes.equals(want),
        `the page saved ${saved.bytes.length} bytes, ` + `figmerg-cli wrote ${want.length}`,
      );
      // A download's end is the browser's to know: the page says where it went, no more.
      await expect(visit.page.locator('#report p').last()).toHaveText(
        `handed to your browser's downloads: ${base}cons.obj`,
      );
    });
  }
});

describe('a result goes when a choice it was made with changes', () => {
  const other = path.join(work, 'other.obj');
  const legs = file('legs.txt', 'lThigh\nrThigh\nlShin\nrShin\n');

  before(() => {
    execFileSync('python3', [
      path.join(root, 'bench/gen_export.py'),
      '--figures',
      '2',
      '--props',
      '1',
      '--verts',
      '40',
      '--seed',
      '9',
      '-o',
      other,
    ]);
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
    {
      what: 'the part list removed with its button',
      first: { human: true, parts: legs },
      change: (page) => page.getByRole('button', { name: 'remove the part list' }).click(),
      then: { human: true },
    },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const { page } = visit;
      const saveButton = page.getByRole('button', { name: /^Save / });
      const report = await consolidate(page, { file: sample, ...c.first });
      assert.match(report.at(-1), startsWith(`${kReady}: two_figurescons.obj`));
      await expect(saveButton).toBeVisible();
      await expect(page.locator('#preview')).toBeVisible();

      await c.change(page);
      await expect(saveButton).toBeHidden();
      await expect(page.locator('#view')).toBeHidden();
      await expect(page.locator('#preview')).toBeHidden();
      await expect(page.locator('#legend li')).toHaveCount(0);
      await expect(page.locator('#report p')).toHaveText([]);

      await page.evaluate(() => delete document.body.dataset.state);
      await page.getByRole('button', { name: 'consolidate', exact: true }).click();
      await page.waitForFunction(() => document.body.dataset.state === 'done', null, {
        timeout: 600000,
      });
      const { file: input = sample, name = path.basename(input, '.obj'), ...options } = c.then;
      const saved = await save(page);
      const want = cliOutput(input, options);
      assert.equal(saved.name, `${name}cons.obj`);
      assert.ok(
        saved.bytes.equals(want),
        `the page saved ${saved.bytes.length} bytes, ` + `figmerg-cli wrote ${want.length}`,
      );
    });
  }
});

describe("the page's messages, failures said on the page", () => {
  const cases = [
    {
      what: 'a file that is not a Poser export',
      file: () => file('notes.obj', 'just some text\r\nv 1 2 3\r\n'),
      want: [`${kNotPoser}: notes.obj`],
    },
    {
      what: 'a name not ending in .obj: warned, and the run goes on',
      file: () => file('scene.txt', 'g hip:1\nv 1 2 3\n'),
      want: [`${kNotObj}: scene.txt`, `${kReady}: scenecons.obj (1 group rewritten, 1 figure)`],
    },
    {
      what: 'an end-of-file mark with bytes after it',
      file: () => file('marked.obj', 'g hip:1\nv 1 2 3\n\x1ag hip:2\nv 4 5 6\n'),
      want: [`${kReady}: markedcons.obj (1 group rewritten, 1 figure)`, kEndMark],
    },
    {
      what: 'an empty file',
      file: () => file('empty.obj', ''),
      want: [`${kNotPoser}: empty.obj`],
    },
    {
      what: 'a part list with an over-long name',
      file: () => sample,
      parts: () => file('long-parts.txt', `hip\n${'x'.repeat(129)}\n`),
      want: ['long-parts.txt line 2: a part name longer than 128 bytes'],
    },
    {
      what: 'a part list with no names',
      file: () => sample,
      parts: () => file('no-parts.txt', '# nothing here\n\n'),
      want: ['no-parts.txt holds no part names'],
    },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const report = await consolidate(visit.page, { file: c.file(), parts: c.parts?.() ?? null });
      assert.deepEqual(report, c.want);
    });
  }

  // Said in the page's words: the browser's own blame permissions.
  const unreadable = [
    { what: 'gone', change: (p) => rmSync(p), why: 'it is no longer where it was chosen from' },
    {
      what: 'changed',
      change: (p) => {
        writeFileSync(p, 'g hip:1\nv 1 2 3\n');
        utimesSync(p, new Date(), new Date(Date.now() + 60000));
      },
      why: 'it has changed since it was chosen: choose it again',
    },
  ];
  for (const u of unreadable) {
    test(`a file ${u.what} since it was chosen`, async () => {
      const p = file(`${u.what}.obj`, 'g hip:1\n');
      await visit.page.getByLabel('choose an .OBJ file').setInputFiles(p);
      u.change(p);
      const report = await consolidate(visit.page, {});
      assert.deepEqual(report, [`I can't read this file: ${u.what}.obj (${u.why})`]);
      await expect(visit.page.getByRole('button', { name: /^Save / })).toBeHidden();
    });
  }

  test('a group line past the scratch bound is refused, with nothing to save', async () => {
    const long = path.join(work, 'long.obj');
    const name = Buffer.alloc(129 * 1024 * 1024, 'n');
    writeFileSync(long, Buffer.concat([Buffer.from('v 1 2 3\ng '), name, Buffer.from(':1\n')]));
    const report = await consolidate(visit.page, { file: long });
    rmSync(long);
    assert.equal(
      report.at(-1),
      "I can't consolidate long.obj: one of its group lines is over " +
        '128 MiB long, more than this page holds (No space left on device)',
    );
    assert.equal(await visit.page.getByRole('button', { name: /^Save / }).isVisible(), false);
  });

  test('a part list with "all model parts" is refused', async () => {
    const { page } = visit;
    await page.getByLabel('choose an .OBJ file').setInputFiles(sample);
    await page.getByLabel('my own part list').setInputFiles(file('p.txt', 'hip\n'));
    await page.getByLabel('all model parts').check();
    await page.getByRole('button', { name: 'consolidate', exact: true }).click();
    assert.deepEqual(await reportLines(page), [
      'a part list names human parts: choose "only human parts" to use it',
    ]);
    await page.getByLabel('my own part list').setInputFiles([]);
  });
});

describe('dropping files on the page', () => {
  test('one file is chosen, and consolidated like a picked one', async () => {
    const text = readFileSync(sample, 'latin1');
    await drop(visit.page, [['dropped.obj', text]]);
    await visit.page
      .getByLabel('choose an .OBJ file')
      .evaluate((i) => i.files[0].name)
      .then((name) => assert.equal(name, 'dropped.obj'));
    const report = await consolidate(visit.page, {});
    assert.equal(report.at(-1), `${kReady}: droppedcons.obj (109 groups rewritten, 3 figures)`);
    const saved = await save(visit.page);
    assert.ok(saved.bytes.equals(cliOutput(sample, {})));
  });

  // Refused at once where files come in; the report and the chosen file stay as they were.
  const refusals = [
    {
      what: 'two files',
      files: [
        ['a.obj', 'g hip:1\n'],
        ['b.obj', 'g hip:2\n'],
      ],
      notice: `${kOneAtATime}: 2 files were dropped`,
    },
    { what: 'text, not a file', text: 'g hip:1', notice: 'that is not a file' },
  ];
  for (const r of refusals) {
    test(`${r.what}: refused`, async () => {
      const { page } = visit;
      const before = await reportLines(page);
      const chosen = await page.locator('#chosen').textContent();
      if (r.files) {
        await drop(page, r.files);
      } else {
        await page.evaluate((text) => {
          const data = new DataTransfer();
          data.setData('text/plain', text);
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
        }, r.text);
      }
      await expect(page.locator('#notice')).toHaveText(r.notice);
      assert.deepEqual(await reportLines(page), before);
      await expect(page.locator('#chosen')).toHaveText(chosen);
    });
  }

  test('the outline covers the window from the first dragenter to the last dragleave', async () => {
    const { page } = visit;
    const overlay = page.locator('#drop-overlay');
    const drag = (type, selector) =>
      page.evaluate(
        ([type, selector]) => {
          document
            .querySelector(selector)
            .dispatchEvent(
              new DragEvent(type, { bubbles: true, dataTransfer: new DataTransfer() }),
            );
        },
        [type, selector],
      );
    await drag('dragenter', 'body');
    await drag('dragenter', '#run'); // into a child: the body gets dragleave, the outline stays
    await drag('dragleave', 'body');
    await expect(overlay).toBeVisible();
    const box = await overlay.boundingBox();
    const size = page.viewportSize();
    assert.deepEqual([box.x, box.y, box.width, box.height], [0, 0, size.width, size.height]);
    await drag('dragleave', '#run');
    await expect(overlay).toBeHidden();
  });
});

describe('while a file runs', () => {
  const big = path.join(work, 'big.obj');
  before(() => {
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--size', '60M', '-o', big]);
  });
  after(() => rmSync(big, { force: true }));

  // Starts the big file and waits until its reading is under way.
  async function startBig(page) {
    await page.getByLabel('choose an .OBJ file').setInputFiles(big);
    await page.getByLabel('my own part list').setInputFiles([]);
    await page.getByLabel('all model parts').check();
    await page.evaluate(() => {
      delete document.body.dataset.state;
      // Every stage the bar names, however short.
      window.stages = [];
      const stage = document.getElementById('stage');
      new MutationObserver(() => window.stages.push(stage.textContent)).observe(stage, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    await page.getByRole('button', { name: 'consolidate', exact: true }).click();
    await expect(page.locator('#stage')).toHaveText(/^reading big\.obj… \d+%$/);
  }

  test('the controls wait, a dropped file is refused at once by name, the stages are named', async () => {
    const { page } = visit;
    await startBig(page);
    await expect(page.getByRole('button', { name: 'consolidate', exact: true })).toBeDisabled();
    await expect(page.getByLabel('choose an .OBJ file')).toBeDisabled();
    await drop(page, [['second.obj', 'g hip:1\n']]);
    await expect(page.locator('#notice')).toHaveText(
      `${kOneAtATime}: second.obj was not taken, big.obj is still running`,
    );
    assert.deepEqual(await reportLines(page), [], 'the report waits for the run');
    await page.waitForFunction(() => document.body.dataset.state === 'done', null, {
      timeout: 600000,
    });
    const stages = await page.evaluate(() => window.stages.map((s) => s.replace(/ \d+%$/, '')));
    // A run of every part lists the file as it reads it: no second pass, no stage of its own.
    assert.deepEqual(
      stages.filter((s, i) => s !== stages[i - 1]),
      ['reading big.obj…', 'building the preview…'],
    );
    const report = await reportLines(page);
    assert.match(report.at(-1), startsWith(`${kReady}: bigcons.obj`));
    assert.equal(report.length, 1, report.join('\n'));
    // The refusal was about that run, which is over.
    await expect(page.locator('#notice')).toHaveText('');
    await expect(page.getByLabel('choose an .OBJ file')).toBeEnabled();
    await expect(page.locator('#chosen')).toHaveText(/^big\.obj /);
  });

  test('Cancel stops the run, offers nothing, and the next run works', async () => {
    const { page } = visit;
    await startBig(page);
    await drop(page, [['late.obj', 'g hip:1\n']]);
    await expect(page.locator('#notice')).toHaveText(
      `${kOneAtATime}: late.obj was not taken, big.obj is still running`,
    );
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect(page.locator('#report p')).toHaveText([
      'stopped: big.obj was not consolidated, and nothing was saved',
    ]);
    await expect(page.locator('#notice')).toHaveText('');
    // The run's private file goes at once, not when the page is next opened.
    await expect.poll(() => privateFiles(page), { timeout: 60000 }).toEqual([]);
    await expect(page.getByRole('button', { name: 'Cancel' })).toBeHidden();
    await expect(page.getByRole('button', { name: /^Save / })).toBeHidden();
    await expect(page.locator('#view')).toBeHidden();
    await expect(page.getByRole('button', { name: 'consolidate', exact: true })).toBeEnabled();
    const report = await consolidate(page, { file: sample });
    assert.equal(report.at(-1), `${kReady}: two_figurescons.obj (109 groups rewritten, 3 figures)`);
    assert.ok((await save(page)).bytes.equals(cliOutput(sample, {})));
  });
});

describe('files that are not changed offer nothing to save', () => {
  const png = Buffer.from(
    '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489' +
      '0000000d4944415478da63f8ffff3f0005fe02fea7d2a2d20000000049454e44ae426082',
    'hex',
  );
  const cases = [
    { name: 'empty.obj', bytes: Buffer.alloc(0), want: [`${kNotPoser}: empty.obj`] },
    // The PNG signature holds an end-of-file mark, which the programs say is one; with no result,
    // the page does not say where a result ends.
    { name: 'picture.obj', bytes: png, want: [`${kNotPoser}: picture.obj`, kEndMark] },
    {
      name: 'data.txt',
      bytes: Buffer.from([0, 1, 2, 0xff, 0xfe, 10, 0x80, 0x1b, 13, 10, 7]),
      want: [`${kNotObj}: data.txt`, `${kNotPoser}: data.txt`],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page } = visit;
      const report = await consolidate(page, { file: file(c.name, c.bytes) });
      assert.deepEqual(report, c.want);
      await expect(page.locator('#report .explain', { hasText: 'nothing to save' })).toHaveCount(1);
      await expect(page.locator('#report .explain', { hasText: 'result ends' })).toHaveCount(0);
      await expect(page.getByRole('button', { name: /^Save / })).toBeHidden();
      await expect(page.locator('#view')).toBeHidden();
    });
  }
});

describe('the page between visits', () => {
  test('the mode and "one object per figure" are kept, the tab names the chosen file', async () => {
    const { page, context } = await openPage(browser, server.url);
    await page.getByLabel('only human parts').check();
    await page.getByLabel('one object per figure').check();
    await page.reload();
    await expect(page.getByLabel('only human parts')).toBeChecked();
    await expect(page.getByLabel('one object per figure')).toBeChecked();
    await expect(page).toHaveTitle('figmerg');
    await page.getByLabel('choose an .OBJ file').setInputFiles(sample);
    await expect(page).toHaveTitle('two_figures.obj · figmerg');
    await expect(page.locator('#chosen')).toHaveText(
      'two_figures.obj (33 kB): choose how, then "consolidate"',
    );
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage)), ['figmerg.options']);
    await context.close();
  });
});

// The hues the 3D view drew, in steps of 10 degrees, among saturated pixels: those of more than
// 200 pixels.
function drawnHues(page) {
  return page.locator('#preview').evaluate((canvas) => {
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const c = copy.getContext('2d');
    c.drawImage(canvas, 0, 0);
    const pixels = c.getImageData(0, 0, copy.width, copy.height).data;
    const hues = new Map();
    for (let i = 0; i < pixels.length; i += 4) {
      const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      const max = Math.max(r, g, b);
      const min = Math.min(r, g, b);
      if (max - min < 60) continue;
      let h =
        max === r
          ? (g - b) / (max - min)
          : max === g
            ? 2 + (b - r) / (max - min)
            : 4 + (r - g) / (max - min);
      h = Math.round(((h * 60 + 360) % 360) / 10) % 36;
      hues.set(h, (hues.get(h) || 0) + 1);
    }
    return [...hues.entries()].filter(([, n]) => n > 200).map(([h]) => h);
  });
}

// The view's pixels, to tell one view from another.
function viewImage(page) {
  return page.locator('#preview').evaluate((canvas) => canvas.toDataURL());
}

describe('what the file holds', () => {
  const scene = path.join(work, 'preview.obj');
  before(() => {
    execFileSync('python3', [
      path.join(root, 'bench/gen_export.py'),
      '--figures',
      '3',
      '--props',
      '2',
      '--verts',
      '300',
      '--seed',
      '2',
      '-o',
      scene,
    ]);
  });

  // The run, until its view is drawn and its first frame has reached the page.
  async function previewed(page, options) {
    await consolidate(page, options);
    await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
    await expect.poll(async () => (await drawnHues(page)).length).toBeGreaterThan(0);
  }

  test('the preview gives each figure its own colour, and the legend lists them', async () => {
    const { page } = visit;
    await previewed(page, { file: scene, human: true });
    const legend = await page.locator('#legend li').allTextContents();
    assert.deepEqual(legend, cliListing(scene));
    assert.ok(legend.includes('figure 3: 54 groups, 54 human parts'), legend.join('\n'));
    const swatches = await page
      .locator('#legend button .swatch')
      .evaluateAll((s) => s.map((e) => getComputedStyle(e).backgroundColor));
    const drawn = await drawnHues(page);
    assert.ok(drawn.length >= 3, `the figures' colours are distinct: hues ${drawn}`);
    const grey = 'rgb(154, 154, 154)'; // a prop that is a figure of its own in the listing
    assert.equal(new Set(swatches.filter((colour) => colour !== grey)).size, 3);
    await page.screenshot({ path: screenshot, fullPage: true });
  });

  // The sample's third figure is a prop alone (Box_1:3): grey in both modes, as the caption says.
  for (const human of [false, true]) {
    test(`props are grey with ${human ? 'only human parts' : 'all model parts'}`, async () => {
      const { page } = visit;
      await previewed(page, { file: sample, human });
      const colours = await page
        .locator('#legend li:not(.total)')
        .evaluateAll((rows) =>
          rows.map((r) => [
            r.textContent.split(':')[0],
            getComputedStyle(r.querySelector('.swatch')).backgroundColor,
          ]),
        );
      const grey = 'rgb(154, 154, 154)';
      assert.deepEqual(
        colours.map(([row, colour]) => [row, colour === grey]),
        [
          ['figure 1', false],
          ['figure 2', false],
          ['figure 3', true],
          ['prop Box_1', true],
        ],
      );
      await expect(page.locator('#about-preview')).toHaveText(/props in grey/);
    });
  }

  test('a figure picked in the legend is shown alone, and picked again all are', async () => {
    const { page } = visit;
    await previewed(page, { file: scene });
    const first = page.getByRole('button', { name: /^figure 1:/ });
    await first.click();
    await expect(first).toHaveAttribute('aria-pressed', 'true');
    await expect.poll(() => drawnHues(page)).toHaveLength(1);
    await first.focus();
    await page.keyboard.press('Enter');
    await expect(first).toHaveAttribute('aria-pressed', 'false');
    await expect.poll(async () => (await drawnHues(page)).length).toBeGreaterThanOrEqual(3);
  });

  // The view draws what the core reads: lines that end in CR alone (old Mac exports) or CR LF, and
  // a figure named from the first colon on, as the legend names it.
  const drawings = [
    {
      what: 'lines ended by CR alone',
      text: () => readFileSync(sample, 'latin1').replace(/\r?\n/g, '\r'),
      hues: 2,
    },
    {
      what: 'lines ended by CR LF',
      text: () => readFileSync(sample, 'latin1').replace(/\r?\n/g, '\r\n'),
      hues: 2,
    },
    {
      what: 'a figure name with a colon in it',
      text: () => 'v -1 -1 0\nv 1 -1 0\nv 0 1 0\ng hip:1:a\nf 1 2 3\n',
      hues: 1,
    },
  ];
  for (const d of drawings) {
    test(`the view draws a file of ${d.what}, each figure in its colour`, async () => {
      const { page } = visit;
      await previewed(page, { file: file('drawn.obj', d.text()) });
      assert.ok(Number(await page.locator('#preview').getAttribute('data-drawn')) > 0);
      await expect.poll(async () => (await drawnHues(page)).length).toBeGreaterThanOrEqual(d.hues);
    });
  }

  // Each way of resetting the view shows every figure again, and the legend says none is picked.
  const resets = [
    {
      what: 'the Reset button',
      reset: (page) => page.getByRole('button', { name: 'Reset' }).click(),
    },
    {
      what: 'the R key',
      reset: async (page) => {
        await page.locator('#preview').focus();
        await page.keyboard.press('r');
      },
    },
  ];
  for (const r of resets) {
    test(`${r.what} lets go of the figure picked in the legend`, async () => {
      const { page } = visit;
      await previewed(page, { file: scene });
      const first = page.getByRole('button', { name: /^figure 1:/ });
      await first.click();
      await expect.poll(() => drawnHues(page)).toHaveLength(1);
      await r.reset(page);
      await expect(first).toHaveAttribute('aria-pressed', 'false');
      await expect.poll(async () => (await drawnHues(page)).length).toBeGreaterThanOrEqual(3);
    });
  }

  // The view draws when something changes, never in a loop: once when it is shown, once a key.
  test('the view is drawn once when shown, and once for each change', async () => {
    const { page } = visit;
    await previewed(page, { file: scene });
    const frames = () => page.locator('#preview').getAttribute('data-drawn');
    await new Promise((done) => setTimeout(done, 2000));
    assert.equal(await frames(), '1');
    await page.locator('#preview').focus();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(frames).toBe('2');
    await new Promise((done) => setTimeout(done, 2000));
    assert.equal(await frames(), '2');
  });

  // The pointer's events reach the view wherever it is drawn (the preview's worker, here).
  test('a drag turns the view, a right-drag pans it and the wheel zooms it', async () => {
    const { page } = visit;
    await previewed(page, { file: scene });
    const box = await page.locator('#preview').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    const moves = [
      { what: 'drag', button: 'left' },
      { what: 'right-drag', button: 'right' },
      { what: 'wheel', wheel: true },
    ];
    for (const m of moves) {
      const before = await viewImage(page);
      await page.mouse.move(x, y);
      if (m.wheel) {
        await page.mouse.wheel(0, -300);
      } else {
        await page.mouse.down({ button: m.button });
        await page.mouse.move(x + 60, y + 20, { steps: 5 });
        await page.mouse.up({ button: m.button });
      }
      await expect.poll(() => viewImage(page), { message: m.what }).not.toBe(before);
    }
  });

  test('the keyboard turns, pans and zooms; Fit and Reset bring the view back', async () => {
    const { page } = visit;
    await previewed(page, { file: scene });
    const start = await viewImage(page);
    await page.locator('#preview').focus();
    for (const keys of [['ArrowLeft'], ['Shift+ArrowUp'], ['+'], ['-', '-']]) {
      const before = await viewImage(page);
      for (const key of keys) await page.keyboard.press(key);
      await expect.poll(() => viewImage(page), { message: keys.join(' ') }).not.toBe(before);
    }
    await page.getByRole('button', { name: 'Reset' }).click();
    await expect.poll(() => viewImage(page)).toBe(start);
    await page.locator('#preview').focus();
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('r');
    await expect.poll(() => viewImage(page)).toBe(start);
    await page.getByRole('button', { name: 'Fit' }).click();
    await expect.poll(() => viewImage(page)).toBe(start);
    await expect(page.locator('#keys')).toHaveText(
      /arrow keys turn,\s+Shift\+arrow keys pan, \+ and − zoom, F fits, R resets/,
    );
  });

  test('a legend of hundreds of figures is shown a page at a time, and searched', async () => {
    const { page } = visit;
    const many = path.join(work, 'many.obj');
    execFileSync('python3', [
      path.join(root, 'bench/gen_export.py'),
      '--figures',
      '250',
      '--props',
      '0',
      '--verts',
      '3',
      '-o',
      many,
    ]);
    await previewed(page, { file: many });
    const figures = page.locator('#legend button');
    await expect(figures).toHaveCount(100);
    const more = page.getByRole('button', { name: 'show 100 more of 150 figures' });
    await more.click();
    await expect(figures).toHaveCount(200);
    await page.getByRole('button', { name: 'show 50 more of 50 figures' }).click();
    await expect(figures).toHaveCount(250);
    assert.deepEqual(await page.locator('#legend li').allTextContents(), cliListing(many));
    await page.getByLabel('find a figure').fill('249');
    await expect(figures).toHaveText(['figure 249: 54 groups, 54 human parts']);
    const colours = await page.locator('#legend button .swatch').evaluateAll((s) => s.length);
    assert.equal(colours, 1);
    rmSync(many);

    // Figures of 40 props each: a page ends once it holds 500 lines, after the figure that takes
    // it past them (13 figures of 41 lines), not after 100 figures of 4,100 lines.
    const propped = path.join(work, 'propped.obj');
    const lines = [];
    for (let figure = 1; figure <= 30; ++figure) {
      lines.push(`v ${figure} 0 0`, `v ${figure + 0.8} 0 0`, `v ${figure} 2 0`);
      const face = `f ${3 * figure - 2} ${3 * figure - 1} ${3 * figure}`;
      lines.push(`g hip:${figure}`, face);
      for (let prop = 1; prop <= 40; ++prop) lines.push(`g thing${prop}:${figure}`, face);
    }
    writeFileSync(propped, `${lines.join('\n')}\n`);
    await consolidate(page, { file: propped });
    await expect(figures).toHaveCount(13);
    await expect(page.locator('#legend li')).toHaveCount(1 + 13 * 41);
    await page.getByRole('button', { name: 'show 17 more of 17 figures' }).click();
    await expect(figures).toHaveCount(25);
    await page.getByRole('button', { name: 'show 5 more of 5 figures' }).click();
    await expect(figures).toHaveCount(30);
    assert.deepEqual(await page.locator('#legend li').allTextContents(), cliListing(propped));
    rmSync(propped);
  });

  test('a view that cannot be loaded leaves the result, the Save and the legend, and says so', async () => {
    // No service worker, which would serve the view's script from its copy.
    const context = await browser.newContext({ acceptDownloads: true, serviceWorkers: 'block' });
    await context.addInitScript(pickerScript, null);
    await context.route('**/chunks/**', (route) => route.abort());
    const page = await context.newPage();
    await page.goto(server.url);
    const report = await consolidate(page, { file: sample });
    assert.equal(report.at(-1), `${kReady}: two_figurescons.obj (109 groups rewritten, 3 figures)`);
    await expect(page.locator('#about-preview')).toHaveText(/^no 3D view: .+/);
    await expect(page.locator('#preview')).toBeHidden();
    await expect(page.getByRole('button', { name: /^Save / })).toBeVisible();
    await expect(page.locator('#legend button')).toHaveCount(3);
    await context.close();
  });

  // The view keeps a budget of triangles: a file of more draws an even share of every figure's
  // faces, those at its end too, and says so.
  test('a file of more than the view holds draws a share of every figure, and says so', async () => {
    const big = path.join(work, 'huge.obj');
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--size', '101M', '-o', big]);
    await consolidate(visit.page, { file: big });
    // On a busy machine the run may outpace the view's reading, which says what it skimmed.
    await expect(visit.page.locator('#about-preview')).toHaveText(
      new RegExp(
        '^each figure in its own colour, props in grey; pick a figure below to see it alone; ' +
          "it draws an even share of each figure's faces, as many as the view holds" +
          '(; the faces in [0-9.]+ [kMG]B of the file came faster than the view could read ' +
          'them, and are not drawn(; [0-9]+ faces? name vertices the view did not keep, and ' +
          'are not drawn)?)?$',
      ),
    );
    await expect(visit.page.locator('#preview')).toBeVisible();
    const listing = cliListing(big);
    const figures = Number(/(\d+) figures/.exec(listing[0])[1]);
    assert.ok(figures > 100, listing[0]);
    const drawn = Number(await visit.page.locator('#preview').getAttribute('data-figures'));
    assert.equal(drawn, figures, `${drawn} figures drawn of ${listing[0]}`);
    const shown = await visit.page.locator('#legend li').allTextContents();
    assert.deepEqual(shown, listing.slice(0, shown.length));
    rmSync(big);
  });
});

describe('the build', () => {
  test('the page says the version figmerg-cli --version says', async () => {
    const said = execFileSync(cli, ['--version']).toString().trim();
    await expect(visit.page.locator('#version')).toHaveText(said.replace(/^figmerg-cli /, ''));
  });
});

describe('on a phone', () => {
  test('a run takes focus to its status, and its end shows the result and Save', async () => {
    const { page, context } = await openPage(browser, server.url);
    await page.setViewportSize({ width: 360, height: 740 });
    await page.evaluate(() => {
      // What has focus once the run has started: by then the controls are held.
      new MutationObserver(() => {
        if (document.body.dataset.state === 'running') {
          window.focusedAtStart ??= document.activeElement;
        }
      }).observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
    });
    const report = await consolidate(page, { file: sample });
    assert.match(report.at(-1), startsWith(`${kReady}: two_figurescons.obj`));
    await page.waitForFunction(() => window.focusedAtStart !== undefined, null, { timeout: 60000 });
    assert.equal(
      await page.evaluate(() => window.focusedAtStart === document.getElementById('working')),
      true,
      "focus is on the run's status",
    );
    assert.equal(await page.locator('#working').getAttribute('role'), 'status');
    assert.equal(await page.locator('#working').getAttribute('tabindex'), '-1');
    await expect(page.locator('#save')).toBeInViewport({ ratio: 1 });
    await context.close();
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
      reached.add(
        await page.evaluate(() => document.activeElement.id || document.activeElement.value),
      );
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
