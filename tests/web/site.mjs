// What the page's tests share: the built site served on the loopback address, Debian's Chromium
// driven headless by Playwright, and a user's way through the page.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.FIGMERG_WEB_SITE || path.join(root, 'build-web/site');
// The shared messages, from the module the built page loads (made from src/consolidate/messages.h).
export const messages = await import(pathToFileURL(path.join(site, 'messages.js')).href);
const require = createRequire(path.join(root, 'web/package.json'));
const { chromium } = require('playwright-core');
// Playwright's assertions, which wait for the page to reach the state they name; a busy machine
// gets more time than their default.
export const expect = require('playwright/test').expect.configure({ timeout: 60000 });

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves the site's files, and nothing outside it, until close(), as a plain static host does;
// isolated, with the two cross-origin headers a host may send (the page needs neither).
// folder: another copy of the site to serve.
// hold: a path whose answer waits until release() is called.
export async function serveSite({ isolated = false, folder = site, hold = null } = {}) {
  let release;
  const released = new Promise((done) => (release = done));
  const headers = isolated
    ? {
        'cross-origin-opener-policy': 'same-origin',
        'cross-origin-embedder-policy': 'require-corp',
      }
    : {};
  const server = createServer(async (req, res) => {
    const wanted = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(folder, wanted === '/' ? 'index.html' : wanted);
    if (!file.startsWith(folder + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    if (wanted === hold) await released;
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'content-type': kTypes[path.extname(file)] || 'application/octet-stream',
        ...headers,
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => server.close(),
    release,
  };
}

export const kChromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // WebGL on the CPU, for the preview, where there is no GPU.
  '--enable-unsafe-swiftshader',
];

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: kChromiumArgs,
  });
}

// Headless Chromium refuses the save dialog: a page either has none, and offers its result for
// download, or (picker: 'private') is given one that names a file in the origin's private
// storage, 'picked-' and the name it suggests, as a user would pick one, or (picker: 'declined')
// one the user closes. window.pickerCalls counts the dialogs asked for.
export function pickerScript(picker) {
  window.pickerCalls = 0;
  if (picker === 'private') {
    window.showSaveFilePicker = async ({ suggestedName }) => {
      ++window.pickerCalls;
      return (await navigator.storage.getDirectory()).getFileHandle(`picked-${suggestedName}`, {
        create: true,
      });
    };
  } else if (picker === 'declined') {
    window.showSaveFilePicker = async () => {
      ++window.pickerCalls;
      throw new DOMException('The user aborted a request.', 'AbortError');
    };
  } else {
    Object.defineProperty(window, 'showSaveFilePicker', { value: undefined, configurable: true });
  }
}

// A fresh page of the site whose every request outside origin is refused and kept in
// foreign, so that a test can say nothing left the page.
export async function openPage(browser, origin, { picker = null, serviceWorkers = 'allow' } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, serviceWorkers });
  await context.addInitScript(pickerScript, picker);
  const foreign = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin)) return route.continue();
    foreign.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => m.type() === 'error' && consoleErrors.push(m.text()));
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(origin);
  return { page, context, foreign, consoleErrors };
}

// Works the page as a user does: the file, the mode, the check box, the part list, then
// "consolidate", until the run is over. Returns the report's lines.
export async function consolidate(page, { file, human = false, objects = false, parts = null }) {
  if (file) await page.getByLabel('choose an .OBJ file').setInputFiles(file);
  await page.getByLabel(human ? 'only human parts' : 'all model parts').check();
  await page.getByLabel('one object per figure').setChecked(objects);
  await page.getByLabel('my own part list').setInputFiles(parts ? parts : []);
  if (parts) await page.getByLabel('only human parts').check();
  await page.evaluate(() => delete document.body.dataset.state);
  await page.getByRole('button', { name: 'consolidate', exact: true }).click();
  await page.waitForFunction(() => document.body.dataset.state === 'done', null, {
    timeout: 600000,
  });
  return reportLines(page);
}

// The report's lines in the programs' words, without the page's explanations beside them.
export function reportLines(page) {
  return page.locator('#report p:not(.explain)').allTextContents();
}

// The names of the files in the page's private storage.
export function privateFiles(page) {
  return page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names.sort();
  });
}

// The bytes of a file in the page's private storage.
export async function privateBytes(page, name) {
  const text = await page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const bytes = new Uint8Array(
      await (await (await root.getFileHandle(name)).getFile()).arrayBuffer(),
    );
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return btoa(s);
  }, name);
  return Buffer.from(text, 'base64');
}

// Clicks the "Save ..." button and returns the saved file's name and bytes.
export async function save(page) {
  const button = page.getByRole('button', { name: /^Save / });
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  const saved = await download.path();
  return { name: download.suggestedFilename(), bytes: await readFile(saved) };
}

// Clicks the "Save ..." button on a page whose save dialog picks a file (pickerScript), and
// returns the report's line about the save once it is there.
export async function savePicked(page) {
  await page.getByRole('button', { name: /^Save / }).click();
  const line = page.locator('#report p').last();
  const created = messages.kCreated.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  await expect(line).toHaveText(
    new RegExp(`^(${created}|I can't|.* is the file being consolidated)`),
  );
  return line.textContent();
}
