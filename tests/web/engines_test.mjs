// The page in the two other engines people open it in, Firefox ESR and WebKitGTK (Safari's
// engine): a small and a few-MiB export, CRLF and LF, in both modes, on a host that sends the
// isolation headers and on one that does not, is downloaded with figmerg-cli's bytes; after one
// visit the page works with no network. Each engine's ways of reading and writing are printed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { engines, startDisplay, until } from './engines.mjs';
import { root, serveSite } from './site.mjs';

const cli = path.resolve(process.env.FIGMERG_CLI || path.join(root, 'build/figmerg-cli'));
const work = mkdtempSync(path.join(tmpdir(), 'figmerg-engines-'));
const sample = path.join(root, 'examples/two_figures.obj');
const crlf = path.join(work, 'scene_crlf.obj');
const lf = path.join(work, 'scene_lf.obj');

// A run of a few MiB, its preview and its listing, on a busy machine with a CPU-drawn 3D view.
const kRunMs = 300000;

const kModes = [
  { label: 'all model parts', args: ['--all'] },
  { label: 'only human parts', args: ['--human'] },
];

let display;

before(async () => {
  const generate = (args, out) =>
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), ...args, '-o', out]);
  generate(['--size', '4M', '--props', '3', '--seed', '7', '--line-end', 'crlf'], crlf);
  generate(['--size', '3M', '--props', '2', '--seed', '8', '--line-end', 'lf'], lf);
  if (engines.some((e) => !e.missing())) display = await startDisplay();
});

after(() => {
  display?.stop();
  rmSync(work, { recursive: true, force: true });
});

// figmerg-cli's output for input with args, and its counts, "(N groups rewritten, M figures)".
function cliRun(input, args) {
  const out = path.join(work, 'cli-out.obj');
  const said = execFileSync(cli, [...args, '-f', '-o', out, input], { encoding: 'utf8' });
  return { bytes: readFileSync(out), counts: said.trim().match(/\([^()]*\)$/)[0] };
}

// ---- the page, as a user sees it: its controls found by their labels and names ----------------

// The control a label with this text names.
function labelled(browser, text) {
  return browser.element(
    (text) =>
      [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text)?.control ??
      null,
    text,
  );
}

// The label with this text itself, which a user clicks.
function label(browser, text) {
  return browser.element(
    (text) =>
      [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text) ?? null,
    text,
  );
}

// A shown button whose text matches the pattern (a RegExp's source).
function shownButton(pattern) {
  const wanted = new RegExp(pattern);
  return (
    [...document.querySelectorAll('button')].find(
      (b) => !b.hidden && b.getClientRects().length > 0 && wanted.test(b.textContent.trim()),
    ) ?? null
  );
}

function reportText() {
  return [...document.querySelectorAll('#report p:not(.explain)')].map((p) => p.textContent);
}

// Chooses the file and the mode, and runs it, until the run and its preview are over; returns
// the report's lines.
async function consolidate(browser, file, mode) {
  await browser.upload(await labelled(browser, 'choose an .OBJ file'), file);
  await until(`${path.basename(file)} chosen`, () =>
    browser.evaluate(
      (name) => document.querySelector('#chosen')?.textContent.includes(name),
      path.basename(file),
    ),
  );
  await browser.click(await label(browser, mode.label));
  await until(`"${mode.label}" checked`, async () =>
    browser.evaluate(
      (text) =>
        [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text).control
          .checked,
      mode.label,
    ),
  );
  await browser.evaluate(() => delete document.body.dataset.state);
  await browser.click(await browser.element(shownButton, '^consolidate$'));
  await until(
    `the run of ${path.basename(file)}`,
    () => browser.evaluate(() => document.body.dataset.state === 'done'),
    kRunMs,
  );
  return browser.evaluate(reportText);
}

// A downloads folder's file once the engine has finished writing it: it is there, no partial
// file is beside it, and its size stays the same between two looks.
async function downloaded(folder, name) {
  const file = path.join(folder, name);
  let size = -1;
  await until(`${name} in ${folder}`, () => {
    if (!existsSync(file)) return false;
    const partial = readdirSync(folder).some((n) => /\.(part|download|wkdownload)$/.test(n));
    const now = statSync(file).size;
    const steady = !partial && now === size;
    size = now;
    return steady;
  });
  const bytes = readFileSync(file);
  rmSync(file); // the next save of the same name is not renamed
  return bytes;
}

// Clicks "Save NAME (SIZE)" and returns the name and the downloaded bytes.
async function save(browser) {
  const button = await until('the Save button', () => browser.element(shownButton, '^Save '));
  const text = await browser.evaluate((b) => b.textContent.trim(), button);
  const name = text.match(/^Save (.+) \([^()]*\)$/)[1];
  await browser.click(button);
  return { name, bytes: await downloaded(browser.downloads, name) };
}

// How the page read and wrote, by what this engine gives it (the worker picks by the same tests):
// the input through the shared ring, filled by a reader worker (with a BYOB reader where file
// streams give one), or FileReaderSync slices; the output into a file in private storage, seen
// there with the result's size, or Blobs; and whether the private storage is there at all.
async function ways(browser, size) {
  const seen = await browser.evaluate(async () => {
    let byob = false;
    try {
      new Blob(['x']).stream().getReader({ mode: 'byob' }).releaseLock();
      byob = true;
    } catch {
      // no BYOB readers on file streams
    }
    const files = [];
    let storage = 'none';
    try {
      if (navigator.storage?.getDirectory) {
        storage = 'refused';
        const folder = await navigator.storage.getDirectory();
        storage = 'there';
        for await (const [name, handle] of folder.entries()) {
          if (name.startsWith('figmerg-')) files.push((await handle.getFile()).size);
        }
      }
    } catch (error) {
      storage += ` (${error.name})`;
    }
    return {
      isolated: self.crossOriginIsolated,
      shared: typeof SharedArrayBuffer === 'function',
      byob,
      storage,
      files,
    };
  });
  const read =
    seen.isolated && seen.shared
      ? `shared ring, ${seen.byob ? 'BYOB' : 'default'} reader`
      : 'FileReaderSync slices';
  const write = seen.files.includes(size)
    ? `private file (sync handle${seen.isolated && seen.shared ? ', writer worker' : ''})`
    : 'Blobs';
  return (
    `cross-origin isolated: ${seen.isolated}; read: ${read}; write: ${write} ` +
    `(private storage: ${seen.storage})`
  );
}

// What the 3D view says once a run is over: drawn, or why not.
function viewState(browser) {
  return browser.evaluate(() => {
    const canvas = document.querySelector('canvas[aria-label="3D view of the result"]');
    const about = document.querySelector('#about-preview')?.textContent ?? '';
    const shown = canvas && canvas.getClientRects().length > 0;
    return shown && !about.startsWith('no 3D view') ? 'drawn' : `not drawn: ${about}`;
  });
}

// The page of a server that has sent no isolation headers reloads itself once its service worker
// takes it over. The first visit's page is neither a reload nor the worker's (there was none
// yet): Firefox marks the page's reload as one, WebKit (to which a reload that changes the page's
// isolation is a new navigation) only gives it the worker's start time.
async function takenOver(browser) {
  await until("the service worker's takeover and the reload", () =>
    browser.evaluate(() => {
      const [visit] = performance.getEntriesByType('navigation');
      return (
        navigator.serviceWorker.controller !== null &&
        document.readyState === 'complete' &&
        (visit.type === 'reload' || visit.workerStart !== 0)
      );
    }),
  );
}

const kInputs = [sample, crlf, lf];

for (const engine of engines) {
  const missing = engine.missing();
  describe(engine.name, { skip: missing ?? false }, () => {
    let browser;

    before(async () => {
      browser = await engine.launch(display.display);
    });

    after(async () => {
      await browser?.close();
    });

    for (const serving of ['isolated', 'plain']) {
      test(`served ${serving}: each export in each mode is saved with figmerg-cli's bytes`, async (t) => {
        const server = await serveSite({ isolated: serving === 'isolated' });
        try {
          await browser.goto(server.url);
          if (serving === 'plain') await takenOver(browser);
          t.diagnostic(`${browser.version}, page served ${serving}`);
          for (const input of kInputs) {
            for (const mode of kModes) {
              const what = `${path.basename(input)}, ${mode.label}`;
              const name = `${path.basename(input, '.obj')}cons.obj`;
              const want = cliRun(input, mode.args);
              const report = await consolidate(browser, input, mode);
              // The result is offered under its name, with figmerg-cli's counts.
              assert.ok(report.at(-1).endsWith(`${name} ${want.counts}`), `${what}: ${report}`);
              t.diagnostic(
                `${what}: ${await ways(browser, want.bytes.length)}; ` +
                  `3D view ${await viewState(browser)}`,
              );
              const saved = await save(browser);
              assert.equal(saved.name, name);
              assert.ok(
                saved.bytes.equals(want.bytes),
                `${what}: the downloaded ` +
                  `${saved.bytes.length} bytes are figmerg-cli's ${want.bytes.length}`,
              );
            }
          }
        } finally {
          server.close();
        }
      });
    }

    test('after one visit the page opens, runs and saves with no network', async (t) => {
      const server = await serveSite();
      await browser.goto(server.url);
      await until("the service worker's control of the page", () =>
        browser.evaluate(
          async () =>
            (await navigator.serviceWorker.ready) && navigator.serviceWorker.controller !== null,
        ),
      );
      server.close();
      await until("the server's end", () =>
        fetch(server.url).then(
          () => false,
          () => true,
        ),
      );
      await browser.reload();
      await until('the page, from the service worker', () =>
        browser.element(shownButton, '^consolidate$'),
      );
      const want = cliRun(sample, kModes[0].args);
      const report = await consolidate(browser, sample, kModes[0]);
      assert.ok(report.at(-1).endsWith(`two_figurescons.obj ${want.counts}`), `${report}`);
      t.diagnostic(`offline: ${await ways(browser, want.bytes.length)}`);
      const saved = await save(browser);
      assert.ok(saved.bytes.equals(want.bytes), "the saved bytes are figmerg-cli's");
    });
  });
}
