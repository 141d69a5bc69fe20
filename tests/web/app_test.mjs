// The page as an app people keep: installable, offline after one visit, opening the .obj files the
// system hands an installed copy, light on its first load, laid out for a wide window, a phone and
// dark mode (screenshots in build-web/screenshots/), free of accessibility faults (axe-core), and
// Lighthouse's scores for it, printed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import {
  consolidate,
  expect,
  kChromiumArgs,
  launchBrowser,
  messages,
  openPage,
  pickerScript,
  root,
  save,
  serveSite,
  site,
} from './site.mjs';

const { chromium } = createRequire(path.join(root, 'web/package.json'))('playwright-core');

const { kOneAtATime } = messages;
// The report's last line once the sample's result exists (the page says it is created once saved).
const kSampleReady = 'ready to save: two_figurescons.obj (109 groups rewritten, 3 figures)';
const cli = path.resolve(process.env.FIGMERG_CLI || path.join(root, 'build/figmerg-cli'));
const sample = path.join(root, 'examples/two_figures.obj');
const work = mkdtempSync(path.join(tmpdir(), 'figmerg-app-'));
const shots = path.join(root, 'build-web/screenshots');
const modules = path.join(root, 'web/node_modules');

let server;
let browser;

before(async () => {
  mkdirSync(shots, { recursive: true });
  server = await serveSite();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// figmerg-cli's output for the sample with "all model parts".
function cliOutput(input) {
  const out = path.join(work, 'cli-out.obj');
  execFileSync(cli, ['--all', '-f', '-o', out, input], { stdio: 'pipe' });
  return readFileSync(out);
}

// A page in a context of its own, which downloads its results as headless Chromium has no save
// dialog.
async function newPage(options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  await context.addInitScript(pickerScript, null);
  return { context, page: await context.newPage() };
}

// Waits until the page's service worker holds the site and answers the page's requests.
async function controlled(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

describe('an app people keep', () => {
  test('after one visit the page opens, runs and saves with no network', async () => {
    const own = await serveSite();
    const { context, page } = await newPage();
    await page.goto(own.url);
    await controlled(page);
    await context.setOffline(true);
    own.close();
    await page.reload();
    await expect(page.getByRole('button', { name: 'consolidate', exact: true })).toBeVisible();
    const report = await consolidate(page, { file: sample });
    assert.equal(report.at(-1), kSampleReady);
    const saved = await save(page);
    assert.ok(saved.bytes.equals(cliOutput(sample)), "the saved bytes are figmerg-cli's");
    await context.close();
  });

  test('the first visit is never reloaded: a file chosen before the service worker takes over is kept', async () => {
    const plain = await serveSite({ hold: '/sw.js' });
    const { context, page } = await newPage();
    let loads = 0;
    page.on('load', () => ++loads);
    await page.goto(plain.url);
    await page.getByLabel('choose an .OBJ file').setInputFiles(sample);
    await page.evaluate(() => (window.sameVisit = true));
    plain.release();
    await controlled(page);
    // A reload asked for as the controller came would have ended the visit long before a run and a
    // save are over.
    const report = await consolidate(page, { file: sample });
    assert.equal(report.at(-1), kSampleReady);
    const saved = await save(page);
    assert.ok(saved.bytes.equals(cliOutput(sample)), "the saved bytes are figmerg-cli's");
    assert.equal(await page.evaluate(() => window.sameVisit), true, 'not reloaded');
    assert.equal(loads, 1);
    assert.equal(await page.evaluate(() => crossOriginIsolated), false);
    await context.close();
    plain.close();
  });

  test('a new version waits while a page of the old one is open, takes over at the next visit', async () => {
    const copy = mkdtempSync(path.join(work, 'site-'));
    cpSync(site, copy, { recursive: true });
    const own = await serveSite({ folder: copy });
    const { context, page } = await newPage();
    await page.goto(own.url);
    await controlled(page);
    const cacheNames = () => page.evaluate(() => caches.keys());
    const [first] = await cacheNames();
    const worker = path.join(copy, 'sw.js');
    writeFileSync(
      worker,
      readFileSync(worker, 'utf8').replace(/const kVersion = "\w+"/, 'const kVersion = "next"'),
    );
    await page.evaluate(async () => (await navigator.serviceWorker.ready).update());
    await page.waitForFunction(
      async () => (await navigator.serviceWorker.getRegistration()).waiting !== null,
    );
    const report = await consolidate(page, { file: sample });
    assert.equal(report.at(-1), kSampleReady);
    assert.ok((await cacheNames()).includes(first), 'the open page keeps its version');
    // The next visit, once no page of the site is open.
    await page.close();
    const next = await context.newPage();
    await next.goto(own.url);
    await expect.poll(() => next.evaluate(() => caches.keys())).toEqual(['figmerg-next']);
    await context.close();
    own.close();
  });

  test('installable, with a file handler for .obj files', async () => {
    // A profile on disk: a private window's pages are never installable.
    const profile = mkdtempSync(path.join(work, 'profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: kChromiumArgs,
    });
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(server.url);
    const cdp = await context.newCDPSession(page);
    await expect.poll(async () => (await cdp.send('Page.getAppManifest')).url).toMatch(/manifest/);
    const { errors, data } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    await expect
      .poll(async () => (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors)
      .toEqual([]);
    const manifest = JSON.parse(data);
    assert.equal(manifest.display, 'standalone');
    assert.deepEqual(
      manifest.file_handlers.map((h) => h.accept),
      [{ 'model/obj': ['.obj'] }],
    );
    for (const icon of manifest.icons) {
      const response = await page.request.get(new URL(icon.src, server.url).href);
      assert.equal(response.headers()['content-type'], 'image/png', icon.src);
      const bytes = await response.body();
      assert.equal(`${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`, icon.sizes, icon.src);
    }
    await context.close();
  });

  // The browser gives an installed app's launches to the consumer the page sets: here the test
  // keeps it, and hands it file handles as a launch does.
  async function launch(names) {
    const { page, context } = await openPage(browser, server.url);
    await context.addInitScript(() =>
      Object.defineProperty(window, 'launchQueue', {
        value: {
          setConsumer: (consumer) => {
            window.launchConsumer = consumer;
          },
        },
      }),
    );
    await page.reload();
    await page.waitForFunction(() => window.launchConsumer);
    await page.evaluate(
      async ([names, text]) => {
        const folder = await navigator.storage.getDirectory();
        const handles = [];
        for (const name of names) {
          const handle = await folder.getFileHandle(name, { create: true });
          const writable = await handle.createWritable();
          await writable.write(text);
          await writable.close();
          handles.push(handle);
        }
        await window.launchConsumer({ files: handles });
      },
      [names, readFileSync(sample, 'latin1')],
    );
    return { page, context };
  }

  test('a file the system opens with the app is chosen, and consolidated', async () => {
    const { page, context } = await launch(['launched.obj']);
    await expect(page.locator('#chosen')).toHaveText(/^launched\.obj \(33 kB\)/);
    await expect(page).toHaveTitle('launched.obj · figmerg');
    const report = await consolidate(page, {});
    assert.equal(
      report.at(-1),
      'ready to save: launchedcons.obj (109 groups rewritten, 3 figures)',
    );
    assert.ok((await save(page)).bytes.equals(cliOutput(sample)));
    await context.close();
  });

  test('two files the system opens with the app at once are refused as opened', async () => {
    const { page, context } = await launch(['a.obj', 'b.obj']);
    await expect(page.locator('#notice')).toHaveText(`${kOneAtATime}: 2 files were opened`);
    await expect(page.locator('#chosen')).toHaveText('no file chosen yet');
    await context.close();
  });

  test('the first load leaves three.js out until a preview is shown', async () => {
    const { context, page } = await newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const sizes = new Map();
    const urls = new Map();
    cdp.on('Network.responseReceived', (e) => urls.set(e.requestId, e.response.url));
    cdp.on('Network.loadingFinished', (e) => sizes.set(e.requestId, e.encodedDataLength));
    // The view's script is loaded by the preview's worker, whose requests the page's session
    // does not see; Playwright's requests of the page include its workers'.
    const requested = [];
    page.on('request', (r) => requested.push(r.url()));
    await page.goto(server.url, { waitUntil: 'networkidle' });
    const loaded = [...sizes].map(([id, bytes]) => [urls.get(id), bytes]);
    const total = loaded.reduce((sum, [, bytes]) => sum + bytes, 0);
    console.log(`first load: ${loaded.length} files, ${total} bytes transferred`);
    for (const [url, bytes] of loaded) console.log(`  ${bytes}\t${url.replace(server.url, '')}`);
    assert.ok(!loaded.some(([url]) => url.includes('/chunks/')), 'no chunk before a preview');
    assert.ok(!requested.some((url) => url.includes('/chunks/')), 'no chunk before a preview');
    await consolidate(page, { file: sample });
    await page.waitForFunction(() => document.getElementById('preview').dataset.drawn, null, {
      timeout: 120000,
    });
    assert.ok(
      requested.some((url) => url.includes('/chunks/')),
      'the view came later',
    );
    await context.close();
  });
});

describe('laid out for every window', () => {
  const layouts = [
    { name: 'wide', viewport: { width: 1280, height: 800 } },
    { name: 'phone', viewport: { width: 390, height: 844 } },
    { name: 'narrow', viewport: { width: 360, height: 740 } },
    { name: 'dark', viewport: { width: 1280, height: 800 }, colorScheme: 'dark' },
  ];
  for (const l of layouts) {
    test(l.name, async () => {
      const { context, page } = await newPage({
        viewport: l.viewport,
        colorScheme: l.colorScheme ?? 'light',
      });
      await page.goto(server.url);
      await page.screenshot({ path: path.join(shots, `${l.name}-start.png`) });
      await consolidate(page, { file: sample });
      await page.waitForFunction(() => document.getElementById('preview').dataset.drawn, null, {
        timeout: 120000,
      });
      await page.screenshot({ path: path.join(shots, `${l.name}-result.png`) });
      await page.screenshot({
        path: path.join(shots, `${l.name}-result-page.png`),
        fullPage: true,
      });
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= l.viewport.width, `${width} px wide in a ${l.viewport.width} px window`);
      if (l.viewport.width >= 1280) {
        // The view beside the controls, above the fold.
        const view = await page.locator('#preview').boundingBox();
        const save = await page.getByRole('button', { name: /^Save / }).boundingBox();
        const end = view.y + view.height;
        assert.ok(end <= l.viewport.height, `the view ends at ${end}`);
        assert.ok(view.x > save.x + save.width, 'the view is beside the controls');
      }
      if (l.colorScheme === 'dark') {
        const background = await page.evaluate(
          () => getComputedStyle(document.body).backgroundColor,
        );
        assert.equal(background, 'rgb(16, 21, 29)');
      }
      await context.close();
    });
  }
});

describe('no accessibility faults (axe-core)', () => {
  const axe = readFileSync(path.join(modules, 'axe-core/axe.min.js'), 'utf8');
  // The page's states: before a run, after one with its view, and a refusal.
  const states = [
    { name: 'the start page', reach: async () => {} },
    {
      name: 'after a run',
      reach: async (page) => {
        await consolidate(page, { file: sample });
        await page.waitForFunction(() => document.getElementById('preview').dataset.drawn, null, {
          timeout: 120000,
        });
      },
    },
    {
      name: 'a failure said',
      reach: async (page) => {
        await page.getByLabel('choose an .OBJ file').setInputFiles(sample);
        await page
          .getByLabel('my own part list')
          .setInputFiles({ name: 'p.txt', mimeType: 'text/plain', buffer: Buffer.from('hip\n') });
        await page.getByLabel('all model parts').check();
        await page.getByRole('button', { name: 'consolidate', exact: true }).click();
        await expect(page.locator('#report .failed')).toHaveCount(1);
      },
    },
  ];
  for (const colorScheme of ['light', 'dark']) {
    for (const s of states) {
      test(`${s.name}, ${colorScheme}`, async () => {
        const { context, page } = await newPage({ colorScheme });
        await page.goto(server.url);
        await s.reach(page);
        // Evaluated by the browser's debugger, which the page's Content-Security-Policy lets in.
        await page.evaluate(`${axe}\n0`);
        const { violations } = await page.evaluate(() => window.axe.run(document));
        const found = violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`);
        assert.deepEqual(found, []);
        await context.close();
      });
    }
  }
});

describe('Lighthouse', () => {
  // Accessibility and best practices only: the performance score times the page on this machine,
  // whatever else it runs, so it is printed by bench/web_lighthouse.mjs and never a pass mark here.
  // A run below the mark is tried again, up to kRuns in all, and every run is printed.
  const kRuns = 3;
  const kCategories = ['accessibility', 'best-practices'];

  test('accessibility and best practices at 0.95 or more (desktop)', async () => {
    const load = (file) => import(pathToFileURL(path.join(modules, file)).href);
    const lighthouse = (await load('lighthouse/core/index.js')).default;
    const desktop = (await load('lighthouse/core/config/desktop-config.js')).default;
    const launcher = await load('chrome-launcher/dist/index.js');
    let scores = {};
    for (let run = 1; run <= kRuns; ++run) {
      const chrome = await launcher.launch({
        chromePath: '/usr/bin/chromium',
        chromeFlags: ['--headless=new', ...kChromiumArgs],
      });
      try {
        const { lhr } = await lighthouse(
          server.url,
          { port: chrome.port, logLevel: 'error', onlyCategories: kCategories },
          desktop,
        );
        scores = Object.fromEntries(Object.values(lhr.categories).map((c) => [c.id, c.score]));
        console.log(`Lighthouse ${lhr.lighthouseVersion}, run ${run}: ${JSON.stringify(scores)}`);
        for (const [id, audit] of Object.entries(lhr.audits)) {
          const scored = audit.score !== null && audit.scoreDisplayMode !== 'informative';
          if (scored && audit.score < 0.9) {
            console.log(`  ${id}: ${audit.score} ${audit.displayValue ?? ''}`);
          }
        }
      } finally {
        await chrome.kill();
      }
      if (kCategories.every((id) => scores[id] >= 0.95)) break;
    }
    for (const id of kCategories) assert.ok(scores[id] >= 0.95, `${id}: ${scores[id]}`);
  });
});
