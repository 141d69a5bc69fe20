// Where the page's result goes: always first into the origin's private storage, then, on the Save
// click, into the file the user names there (a private-storage file stands in for the save dialog
// headless Chromium refuses) or to the downloads; on a plain host and on one that isolates the
// page, with and without BYOB readers. The saved bytes are figmerg-cli's; nothing is
// written to a user's file before the result exists, nor into the chosen file itself; a storage
// quota that is too small, a failure or a run cut off leaves no private file behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  consolidate,
  expect,
  launchBrowser,
  messages,
  openPage,
  privateBytes,
  privateFiles,
  reportLines,
  root,
  save,
  savePicked,
  serveSite,
  site,
} from './site.mjs';

const { kCreated, kNotPoser } = messages;
const cli = path.resolve(process.env.FIGMERG_CLI || path.join(root, 'build/figmerg-cli'));
const work = mkdtempSync(path.join(tmpdir(), 'figmerg-web-save-'));
const scene = path.join(work, 'scene.obj');
const big = path.join(work, 'big.obj');

let servers; // plain, and one that sends the cross-origin isolation headers
let browser;

function cliOutput(input, objects) {
  const out = path.join(work, 'cli-out.obj');
  execFileSync(cli, ['--all', ...(objects ? ['--objects'] : []), '-f', '-o', out, input]);
  return readFileSync(out);
}

// The page's own private files: a picked file that stands in for the dialog's is the user's.
async function runFiles(page) {
  return (await privateFiles(page)).filter((name) => name.startsWith('figmerg-'));
}

// Waits until the page's private storage holds none of the page's own files.
async function noRunFiles(page) {
  await expect.poll(() => runFiles(page), { timeout: 30000 }).toEqual([]);
}

// Serves one of the site's scripts with a line before it that the worker runs as it loads it.
async function patchScript(context, name, line) {
  await context.route(`**/${name}`, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body: `${line}\n${await response.text()}` });
  });
}

// A browser whose file streams give no BYOB reader (Safari before 26.4).
const kNoByob =
  'const plainReader = ReadableStream.prototype.getReader; ' +
  'ReadableStream.prototype.getReader = function (options) { ' +
  'if (options && options.mode === "byob") { self.byobRefused = true; throw new TypeError("no byob"); } ' +
  'return plainReader.call(this); };';

// A browser that offers sync access handles and refuses them (WebKit's driven MiniBrowser).
const kNoSyncHandle =
  'FileSystemFileHandle.prototype.createSyncAccessHandle = async () => { ' +
  'throw new DOMException("Backend does not support this operation", "InvalidStateError"); };';

before(async () => {
  execFileSync('python3', [
    path.join(root, 'bench/gen_export.py'),
    '--figures',
    '5',
    '--props',
    '2',
    '--verts',
    '80',
    '--seed',
    '9',
    '-o',
    scene,
  ]);
  execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--size', '48M', '-o', big]);
  servers = { plain: await serveSite(), isolated: await serveSite({ isolated: true }) };
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const s of Object.values(servers || {})) s.close();
  rmSync(work, { recursive: true, force: true });
});

describe("the saved file is figmerg-cli's, by either way of saving", () => {
  const cases = [
    { what: 'downloaded from private storage', picker: null, serving: 'plain' },
    { what: 'into the picked file', picker: 'private', serving: 'plain' },
    { what: 'downloaded, the page isolated', picker: null, serving: 'isolated' },
    {
      what: 'downloaded, read without BYOB readers',
      picker: null,
      serving: 'plain',
      patch: { script: 'file_chunks.js', line: kNoByob },
      read: "stream reader (the stream's own pieces)",
    },
    {
      what: 'downloaded, the sync handles refused, as some browsers do',
      picker: null,
      serving: 'plain',
      patch: { script: 'output_sink.js', line: kNoSyncHandle },
      write: 'Blobs',
    },
    {
      what: 'a file of many chunks, downloaded',
      picker: null,
      serving: 'plain',
      input: big,
    },
  ];
  for (const c of cases) {
    for (const objects of [false, true]) {
      test(`${c.what}${objects ? ', one object per figure' : ''}`, async () => {
        // A patched script comes past the service worker, which would serve it unpatched.
        const { page, context, consoleErrors } = await openPage(browser, servers[c.serving].url, {
          picker: c.picker,
          serviceWorkers: c.patch ? 'block' : 'allow',
        });
        try {
          if (c.patch) {
            await patchScript(context, c.patch.script, c.patch.line);
            await page.reload();
          }
          assert.equal(await page.evaluate(() => crossOriginIsolated), c.serving === 'isolated');
          const input = c.input || scene;
          const report = await consolidate(page, { file: input, objects });
          const { read, write } = await page.evaluate(() => ({ ...document.body.dataset }));
          assert.equal(read, c.read || 'BYOB stream reader');
          assert.equal(write, c.write || 'a private file (sync access handle)');
          const base = path.basename(input, '.obj');
          assert.match(report.at(-1), new RegExp(`^ready to save: ${base}cons\\.obj \\(`));
          const want = cliOutput(input, objects);
          let got;
          if (c.picker) {
            assert.match(
              await savePicked(page),
              new RegExp(`^${kCreated}: picked-${base}cons\\.obj \\(`),
            );
            got = await privateBytes(page, `picked-${base}cons.obj`);
            // Another choice takes the result away, and its private file with it.
            await page.getByLabel('one object per figure').setChecked(!objects);
            await noRunFiles(page);
          } else {
            got = (await save(page)).bytes;
            const kept = c.write === 'Blobs' ? 0 : 1;
            assert.equal((await runFiles(page)).length, kept, "the download's file is kept");
            // Another choice takes the result away, and its private file with it.
            await page.getByLabel('one object per figure').setChecked(!objects);
            await noRunFiles(page);
          }
          assert.ok(
            got.equals(want),
            `the page saved ${got.length} bytes, figmerg-cli ` + `wrote ${want.length}`,
          );
          assert.deepEqual(consoleErrors, []);
        } finally {
          await context.close();
        }
      });
    }
  }
});

test('with no private file to keep it, the result is measured, kept nowhere, and streamed to the download', async () => {
  // A copy of the site whose sync handles are refused, served with its service worker, which
  // keeps that copy's files.
  const copy = mkdtempSync(path.join(work, 'site-'));
  cpSync(site, copy, { recursive: true });
  const sink = path.join(copy, 'output_sink.js');
  writeFileSync(sink, `${kNoSyncHandle}\n${readFileSync(sink)}`);
  const server = await serveSite({ folder: copy });
  const { page, context, consoleErrors } = await openPage(browser, server.url);
  try {
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    for (const objects of [false, true]) {
      const report = await consolidate(page, { file: big, objects });
      assert.match(report.at(-1), /^ready to save: bigcons\.obj \(/);
      const { write } = await page.evaluate(() => ({ ...document.body.dataset }));
      assert.equal(write, 'streamed to the download when saved (measured now, kept nowhere)');
      assert.deepEqual(await privateFiles(page), [], 'nothing kept');
      const want = cliOutput(big, objects);
      await expect(page.getByRole('button', { name: /^Save / })).toHaveText(
        new RegExp(`^Save bigcons\\.obj \\(${(want.length / 1e6).toFixed(0)} MB\\)$`),
      );
      const saved = await save(page);
      assert.equal(saved.name, 'bigcons.obj');
      assert.ok(
        saved.bytes.equals(want),
        `the download holds ${saved.bytes.length} bytes, figmerg-cli wrote ${want.length}`,
      );
    }
    assert.deepEqual(consoleErrors, []);
  } finally {
    await context.close();
    server.close();
  }
});

describe('private storage too small, and a run cut off, leave nothing behind', () => {
  const refusals = [
    {
      what: 'the quota is too small before the run',
      line: 'navigator.storage.estimate = async () => ({ quota: 5000, usage: 1000 });',
      text: /^there's no room for the result in this browser's storage: it needs about \d+ MB, and the browser gives this page 1 MB more$/,
    },
    {
      what: 'the room for the output is refused as the file is opened',
      line:
        'FileSystemSyncAccessHandle.prototype.truncate = function (size) { ' +
        'if (size > 0) throw new DOMException("quota", "QuotaExceededError"); };',
      text: /^there's no room for the result in this browser's storage: it needs about \d+ MB, and the browser gives this page \d+ MB more$/,
    },
    {
      what: 'a write is refused for the quota during the run',
      line:
        'FileSystemSyncAccessHandle.prototype.write = () => { ' +
        'throw new DOMException("quota", "QuotaExceededError"); };',
      text: /^there's no room for the result in this browser's storage: it needs about \d+ MB, and the browser gives this page \d+ MB more$/,
    },
  ];
  // No service worker: it would serve the scripts unpatched from its copy of the site.
  for (const r of refusals) {
    for (const picker of [null, 'private']) {
      test(`${r.what}${picker ? ', with a picked file' : ''}`, async () => {
        const { page, context } = await openPage(browser, servers.plain.url, {
          picker,
          serviceWorkers: 'block',
        });
        try {
          await patchScript(context, 'output_sink.js', r.line);
          await page.reload();
          await consolidate(page, { file: scene });
          await expect(page.locator('#report p.failed')).toHaveText(r.text);
          await expect(page.getByRole('button', { name: /^Save / })).toBeHidden();
          assert.ok(!(await reportLines(page)).some((l) => l.startsWith(kCreated)));
          await noRunFiles(page);
          if (picker) {
            const picked = await privateFiles(page);
            assert.ok(
              picked.every((name) => name.startsWith('picked-')),
              picked.join(', '),
            );
          }
        } finally {
          await context.close();
        }
      });
    }
  }

  test('a page closed mid-run: the next page deletes what it left', async () => {
    const { page, context } = await openPage(browser, servers.plain.url);
    try {
      await page.getByLabel('choose an .OBJ file').setInputFiles(big);
      await page.getByRole('button', { name: 'consolidate', exact: true }).click();
      await expect.poll(() => runFiles(page), { timeout: 60000 }).toHaveLength(1);
      await page.close();
      const next = await context.newPage();
      await next.goto(servers.plain.url);
      await noRunFiles(next);
    } finally {
      await context.close();
    }
  });
});

describe('the place to save is asked on the Save click, after the result exists', () => {
  const notes = path.join(work, 'notes.obj');
  const badList = path.join(work, 'bad-parts.txt');
  before(() => {
    writeFileSync(notes, 'just some text\r\nv 1 2 3\r\n');
    writeFileSync(badList, '# nothing here\n');
  });

  // Runs that end with no result: the dialog is never asked for, no file is picked or emptied,
  // and the run's private file is gone.
  const noResult = [
    { what: 'a file with no part group', run: { file: notes }, want: [`${kNotPoser}: notes.obj`] },
    {
      what: 'a part list the core refuses',
      run: { file: scene, parts: badList },
      want: ['bad-parts.txt holds no part names'],
    },
    {
      what: 'a file gone since it was chosen',
      gone: true,
      want: [/^I can't read this file: gone\.obj \(/],
    },
    {
      what: 'a run cancelled',
      cancel: true,
      want: ['stopped: big.obj was not consolidated, and nothing was saved'],
    },
  ];
  for (const c of noResult) {
    test(`${c.what}: nothing asked, nothing written, nothing kept`, async () => {
      const { page, context, consoleErrors } = await openPage(browser, servers.plain.url, {
        picker: 'private',
      });
      let workerEnded = false;
      try {
        if (c.gone) {
          const gone = path.join(work, 'gone.obj');
          writeFileSync(gone, readFileSync(scene));
          await page.getByLabel('choose an .OBJ file').setInputFiles(gone);
          rmSync(gone);
          await consolidate(page, {});
        } else if (c.cancel) {
          await page.getByLabel('choose an .OBJ file').setInputFiles(big);
          await page.getByRole('button', { name: 'consolidate', exact: true }).click();
          // Cut off once the run has written some of its private file.
          await expect.poll(() => runFiles(page), { timeout: 60000 }).toHaveLength(1);
          await expect(page.locator('#stage')).toHaveText(/^reading big\.obj… [1-9]\d*%$/);
          // The run is stopped inside the worker, which is kept for the next run.
          const core = page.workers().find((w) => w.url().endsWith('/worker.js'));
          core.on('close', () => (workerEnded = true));
          await page.getByRole('button', { name: 'Cancel' }).click();
        } else {
          await consolidate(page, c.run);
        }
        const lines = page.locator('#report p:not(.explain)');
        await expect(lines).toHaveText(c.want);
        await expect(page.getByRole('button', { name: /^Save / })).toBeHidden();
        // Deleted while the page stays open, not when it is next opened.
        await expect.poll(() => privateFiles(page), { timeout: 30000 }).toEqual([]);
        assert.equal(workerEnded, false, 'the worker was not ended');
        assert.equal(await page.evaluate(() => window.pickerCalls), 0, 'no dialog asked for');
        assert.deepEqual(consoleErrors, []);
      } finally {
        await context.close();
      }
    });
  }

  test("the result and its preview come first; the dialog then, and the file is figmerg-cli's", async () => {
    const { page, context, consoleErrors } = await openPage(browser, servers.plain.url, {
      picker: 'private',
    });
    try {
      await consolidate(page, { file: scene });
      await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
      await expect(page.getByRole('button', { name: /^Save scenecons\.obj \(/ })).toBeVisible();
      assert.equal(await page.evaluate(() => window.pickerCalls), 0, 'not asked before the click');
      assert.deepEqual(await privateFiles(page), await runFiles(page), 'no file picked yet');
      assert.ok(
        !(await reportLines(page)).some((l) => l.startsWith(kCreated)),
        'nothing said created before it is saved',
      );
      assert.match(await savePicked(page), new RegExp(`^${kCreated}: picked-scenecons\\.obj \\(`));
      assert.equal(await page.evaluate(() => window.pickerCalls), 1);
      assert.ok((await privateBytes(page, 'picked-scenecons.obj')).equals(cliOutput(scene, false)));
      assert.deepEqual(consoleErrors, []);
    } finally {
      await context.close();
    }
  });

  test('a dialog the user closes saves nothing, and the result stays offered', async () => {
    const { page, context, consoleErrors } = await openPage(browser, servers.plain.url, {
      picker: 'declined',
    });
    try {
      const report = await consolidate(page, { file: scene });
      const button = page.getByRole('button', { name: /^Save / });
      await button.click();
      await expect.poll(() => page.evaluate(() => window.pickerCalls)).toBe(1);
      await expect(button).toBeEnabled();
      assert.deepEqual(await reportLines(page), report, 'nothing more said');
      assert.equal((await runFiles(page)).length, 1, 'the result is kept for another Save');
      assert.deepEqual(consoleErrors, []);
    } finally {
      await context.close();
    }
  });

  test('the chosen file itself is refused as the place to save, and left as it was', async () => {
    const { page, context, consoleErrors } = await openPage(browser, servers.plain.url);
    try {
      // An installed app is handed a file handle by the system, as a launch does; the dialog
      // then names that same file.
      await context.addInitScript(() => {
        Object.defineProperty(window, 'launchQueue', {
          value: {
            setConsumer: (consumer) => {
              window.launchConsumer = consumer;
            },
          },
        });
        window.showSaveFilePicker = async () =>
          (await navigator.storage.getDirectory()).getFileHandle('launched.obj');
      });
      await page.reload();
      await page.waitForFunction(() => window.launchConsumer);
      const input = readFileSync(scene);
      await page.evaluate(async (text) => {
        const handle = await (
          await navigator.storage.getDirectory()
        ).getFileHandle('launched.obj', { create: true });
        const writable = await handle.createWritable();
        await writable.write(text);
        await writable.close();
        await window.launchConsumer({ files: [handle] });
      }, input.toString('latin1'));
      await expect(page.locator('#chosen')).toHaveText(/^launched\.obj /);
      await consolidate(page, {});
      assert.equal(
        await savePicked(page),
        'launched.obj is the file being consolidated: the ' +
          'result was not saved there, choose another name',
      );
      assert.ok((await privateBytes(page, 'launched.obj')).equals(input), 'the input is untouched');
      await expect(page.getByRole('button', { name: /^Save launchedcons\.obj/ })).toBeEnabled();
      assert.deepEqual(consoleErrors, []);
    } finally {
      await context.close();
    }
  });
});
