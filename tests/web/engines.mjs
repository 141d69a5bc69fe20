// Firefox ESR and WebKitGTK (Safari's engine) for the page's tests: each runs in an X display the
// test starts, so that the 3D view has WebGL as on a desktop, with a downloads folder of its own,
// behind the few calls the tests make: open a page, run a function in it, and click or give a
// file to an element a function found.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { root } from './site.mjs';

const require = createRequire(path.join(root, 'web/package.json'));

// How long an engine, its driver or its display may take to start on a busy machine.
const kStartMs = 120000;
const kPollMs = 250;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Waits until check() gives a true value, and returns it; check may throw meanwhile (a page that
// is loading). Fails after timeoutMs, saying what it waited for and what it last saw.
export async function until(what, check, timeoutMs = 120000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      throw new Error(`waited ${timeoutMs / 1000} s for ${what}; last seen: ${String(last)}`);
    }
    await sleep(kPollMs);
  }
}

// An X display of its own: Xvfb picks the first free number (-displayfd), so that it never takes
// one another test's display holds. Returns { display, stop }.
export function startDisplay() {
  const args = ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'];
  const xvfb = spawn('Xvfb', args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let said = '';
  xvfb.stderr.on('data', (d) => (said += d));
  return new Promise((done, failed) => {
    let number = '';
    xvfb.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) {
        done({ display: `:${number.trim()}`, stop: () => xvfb.kill() });
      }
    });
    xvfb.on('error', failed);
    xvfb.on('exit', (code) => failed(new Error(`Xvfb ended (${code}): ${said}`)));
  });
}

const kFirefox = '/usr/bin/firefox-esr';

// WebKitGTK's MiniBrowser, in the folder of the API version Debian ships (4.0 or 4.1).
function miniBrowser() {
  const lib = '/usr/lib/x86_64-linux-gnu';
  if (!existsSync(lib)) return null;
  const found = readdirSync(lib)
    .filter((n) => /^webkit2gtk-4\.\d$/.test(n))
    .map((n) => path.join(lib, n, 'MiniBrowser'))
    .filter((p) => existsSync(p));
  return found.sort().at(-1) ?? null;
}

function onPath(program) {
  return (process.env.PATH || '').split(':').some((dir) => existsSync(path.join(dir, program)));
}

// The engines, each with why it cannot run here (null when it can) and how to launch it.
export const engines = [
  {
    name: 'Firefox ESR',
    missing: () => (existsSync(kFirefox) ? null : `${kFirefox} is not installed (apt firefox-esr)`),
    launch: launchFirefox,
  },
  {
    name: 'WebKitGTK',
    missing: webKitMissing,
    launch: (display) => launchWebKit(display),
  },
  // Safari gives pages the Storage API; WebKitGTK does not unless told to. With it, the driven
  // MiniBrowser's private storage is there but refuses the page's sync handles, as a private
  // window may: the page then takes the way of a browser without them.
  {
    name: 'WebKitGTK with the Storage API, as Safari',
    missing: webKitMissing,
    launch: (display) =>
      launchWebKit(display, {}, [
        '--features=+StorageAPI,+StorageAPIEstimate,+FileSystem,+FileSystemWritableStream',
      ]),
  },
];

function webKitMissing() {
  if (!onPath('WebKitWebDriver')) return 'WebKitWebDriver is not installed (apt webkit2gtk-driver)';
  return miniBrowser() ? null : 'no WebKitGTK MiniBrowser (apt webkit2gtk-driver)';
}

// Firefox ESR in display, driven over WebDriver BiDi, its downloads going to a folder of its own
// without asking.
async function launchFirefox(display) {
  const puppeteer = require('puppeteer-core');
  const downloads = mkdtempSync(path.join(tmpdir(), 'figmerg-firefox-downloads-'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: kFirefox,
    protocol: 'webDriverBiDi',
    // Headless Firefox has no WebGL: it draws in the test's display instead.
    headless: false,
    env: { ...process.env, DISPLAY: display },
    timeout: kStartMs,
    protocolTimeout: kStartMs,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'model/obj,application/octet-stream',
      'browser.download.alwaysOpenPanel': false,
    },
  });
  const page = await browser.newPage();
  return {
    version: await browser.version(),
    downloads,
    goto: (url) => page.goto(url, { timeout: kStartMs }),
    reload: () => page.reload({ timeout: kStartMs }),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    element: async (fn, ...args) => (await page.evaluateHandle(fn, ...args)).asElement(),
    upload: (element, file) => element.uploadFile(file),
    click: (element) => element.click(),
    close: async () => {
      await browser.close();
      rmSync(downloads, { recursive: true, force: true });
    },
  };
}

// A port no one listens on now.
function freePort() {
  return new Promise((done, failed) => {
    const server = createServer();
    server.on('error', failed);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// WebKitGTK's MiniBrowser in display, driven by WebKitWebDriver. MiniBrowser saves a download
// into the home folder under the name the page gives it, without asking: the driver and the
// browser it starts are given a home folder of their own, which is the downloads folder.
// env: more of the browser's environment; args: more of MiniBrowser's options.
async function launchWebKit(display, env = {}, args = []) {
  const { Builder } = require('selenium-webdriver');
  const home = mkdtempSync(path.join(tmpdir(), 'figmerg-webkit-home-'));
  const config = path.join(home, '.config');
  mkdirSync(config);
  const port = await freePort();
  let said = '';
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      DISPLAY: display,
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local'),
      ...env,
    },
  });
  driver.stdout.on('data', (d) => (said += d));
  driver.stderr.on('data', (d) => (said += d));
  const server = `http://127.0.0.1:${port}`;
  await until(
    `WebKitWebDriver on port ${port} (${said})`,
    async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${said}`);
      return (await fetch(`${server}/status`)).ok;
    },
    kStartMs,
  );
  let session;
  try {
    session = await new Builder()
      .usingServer(server)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation', ...args] },
        timeouts: { script: kStartMs, pageLoad: kStartMs, implicit: 0 },
      })
      .build();
  } catch (error) {
    driver.kill();
    throw error;
  }
  const capabilities = await session.getCapabilities();
  return {
    version: `WebKitGTK ${capabilities.get('browserVersion')}`,
    downloads: home,
    goto: (url) => session.get(url),
    reload: () => session.navigate().refresh(),
    evaluate: (fn, ...args) => session.executeScript(fn, ...args),
    element: (fn, ...args) => session.executeScript(fn, ...args),
    upload: (element, file) => element.sendKeys(file),
    click: (element) => element.click(),
    close: async () => {
      await session.quit().catch(() => {});
      if (driver.exitCode === null) {
        const ended = new Promise((done) => driver.on('exit', done));
        driver.kill();
        await ended;
      }
      // The browser's own processes may still be writing their caches there a moment later.
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 500 });
    },
  };
}
