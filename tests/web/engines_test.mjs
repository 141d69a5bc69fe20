// The page in the two other engines people open it in, Firefox ESR and WebKitGTK (Safari's
// engine): a small and a few-MiB export, CRLF and LF, in both modes, served by a plain static
// host, is downloaded with figmerg-cli's bytes; after one visit the page works with no network.
// Each engine's ways of reading and writing are printed.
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
// file is beside it, and it has reached size bytes, the bytes figmerg-cli wrote (a download the
// page streams is there from its first byte, and grows as the page makes it). A shorter file
// fails by the deadline, with its size.
async function downloaded(folder, name, size) {
  const file = path.join(folder, name);
  await until(`${name} in ${folder}, ${size} bytes`, () => {
    if (!existsSync(file)) return false;
    const partial = readdirSync(folder).some((n) => /\.(part|download|wkdownload)$/.test(n));
    const now = statSync(file).size;
    if (partial || now < size) throw new Error(`${now} bytes so far`);
    return true;
  });
  const bytes = readFileSync(file);
  rmSync(file); // the next save of the same name is not renamed
  return bytes;
}

// Clicks "Save NAME (SIZE)" and returns the name and the downloaded bytes, once size are there.
async function save(browser, size) {
  const button = await until('the Save button', () => browser.element(shownButton, '^Save '));
  const text = await browser.evaluate((b) => b.textContent.trim(), button);
  const name = text.match(/^Save (.+) \([^()]*\)$/)[1];
  await browser.click(button);
  return { name, bytes: await downloaded(browser.downloads, name, size) };
}

// How the page read and wrote, as it tells them (the worker picks by what the engine gives), and
// whether the private storage is there at all.
async function ways(browser) {
  const seen = await browser.evaluate(async () => {
    let storage = 'none';
    try {
      if (navigator.storage?.getDirectory) {
        storage = 'refused';
        await navigator.storage.getDirectory();
        storage = 'there';
      }
    } catch (error) {
      storage += ` (${error.name})`;
    }
    const { read, write } = document.body.dataset;
    return { read, write, storage };
  });
  return `read: ${seen.read}; write: ${seen.write} (private storage: ${seen.storage})`;
}

// What the 3D view says once a run is over: drawn, and by which (the preview's worker on an
// OffscreenCanvas, or the page), or why not.
function viewState(browser) {
  return browser.evaluate(() => {
    const canvas = document.querySelector('canvas[aria-label="3D view of the result"]');
    const about = document.querySelector('#about-preview')?.textContent ?? '';
    const shown = canvas && canvas.getClientRects().length > 0;
    if (!shown || about.startsWith('no 3D view')) return `not drawn: ${about}`;
    return `drawn by the ${canvas.dataset.drawnBy ?? 'page'}`;
  });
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

    test("each export in each mode is saved with figmerg-cli's bytes", async (t) => {
      const server = await serveSite();
      try {
        await browser.goto(server.url);
        t.diagnostic(browser.version);
        for (const input of kInputs) {
          for (const mode of kModes) {
            const what = `${path.basename(input)}, ${mode.label}`;
            const name = `${path.basename(input, '.obj')}cons.obj`;
            const want = cliRun(input, mode.args);
            const report = await consolidate(browser, input, mode);
            // The result is offered under its name, with figmerg-cli's counts.
            assert.ok(report.at(-1).endsWith(`${name} ${want.counts}`), `${what}: ${report}`);
            t.diagnostic(
              `${what}: ${await ways(browser)}; ` + `3D view ${await viewState(browser)}`,
            );
            const saved = await save(browser, want.bytes.length);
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
      t.diagnostic(`offline: ${await ways(browser)}`);
      const saved = await save(browser, want.bytes.length);
      assert.ok(saved.bytes.equals(want.bytes), "the saved bytes are figmerg-cli's");
    });
  });
}
