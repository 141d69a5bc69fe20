// The page's 3D preview under load, in headless Chromium with a profile on disk: for each file,
// from choosing it to the saved file (the Save button clicked as soon as it shows) and on to the
// view drawn, the growth of the resident memory of all of Chromium's processes (sampled as it
// goes) and the longest task of the page's main thread (PerformanceObserver's 'longtask', which
// reports tasks of 50 ms and more). Prints figures, one a line, never a pass or a fail.
//   node bench/web_preview.mjs FILE...
//   node bench/web_preview.mjs --scene OUT GROUPS   writes a scene of GROUPS one-triangle groups
// FIGMERG_SITE=folder serves another build of the site (an earlier one, to compare).
import { createWriteStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { fileURLToPath } from 'node:url';

import { sampleResident } from './resident.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(root, 'web/package.json'))('playwright-core');
// The site's helpers read the built site's messages: loaded only to measure.
let site = null;

// A figure's parts in the scene, as Poser names them; each group is one small triangle.
const kParts = ['hip', 'abdomen', 'chest', 'neck', 'head', 'lThigh', 'rThigh', 'lShin', 'rShin'];
const kFigureParts = 54;

// Writes groups one-triangle groups, 54 to a figure, figures side by side, lines ended by LF.
async function writeScene(file, groups) {
  const out = createWriteStream(file);
  let text = '';
  for (let g = 0; g < groups; ++g) {
    const figure = Math.floor(g / kFigureParts) + 1;
    const part = kParts[g % kParts.length] + (g % kFigureParts);
    const x = (figure % 100) * 2;
    const z = Math.floor(figure / 100) * 2;
    const y = (g % kFigureParts) / kFigureParts;
    text +=
      `g ${part}:${figure}\nv ${x} ${y} ${z}\nv ${x + 0.5} ${y} ${z}\n` +
      `v ${x} ${y + 0.02} ${z + 0.5}\nf -3 -2 -1\n`;
    if (text.length > 1 << 20) {
      if (!out.write(text)) await new Promise((done) => out.once('drain', done));
      text = '';
    }
  }
  out.end(text);
  await new Promise((done) => out.on('finish', done));
}

// Records the main thread's long tasks from the page's start.
function watchLongTasks() {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
}

async function measure(server, input) {
  const profile = mkdtempSync(path.join(tmpdir(), 'figmerg-bench-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    args: site.kChromiumArgs,
  });
  try {
    await browser.addInitScript(watchLongTasks);
    await browser.addInitScript(() =>
      Object.defineProperty(window, 'showSaveFilePicker', { value: undefined }),
    );
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.getByLabel('all model parts').check();
    await new Promise((done) => setTimeout(done, 2000));
    const sampler = sampleResident();
    const chosenAt = await page.evaluate(() => performance.now());
    const started = performance.now();
    await page.getByLabel('choose an .OBJ file').setInputFiles(input);
    await page.getByRole('button', { name: 'consolidate', exact: true }).click();
    const shows = (test) => page.waitForFunction(test, null, { polling: 50, timeout: 3600000 });
    await shows(() => !document.getElementById('save').hidden);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: /^Save / }).click(),
    ]);
    await download.path();
    const saved = (performance.now() - started) / 1000;
    const savedAt = await page.evaluate(() => performance.now());
    await shows(
      () =>
        document.getElementById('preview').dataset.drawn ||
        document.getElementById('about-preview').textContent.startsWith('no 3D view'),
    );
    const drawn = (performance.now() - started) / 1000;
    // The view's last frames: a task still going is reported when it ends.
    await new Promise((done) => setTimeout(done, 1000));
    const { idle, peak } = sampler.stop();
    const tasks = await page.evaluate(() => window.longTasks);
    const longest = (to) =>
      Math.max(0, ...tasks.filter(([at]) => at >= chosenAt && at <= to).map(([, d]) => d));
    const mib = (n) => (n / 1048576).toFixed(0);
    const about = await page.locator('#about-preview').textContent();
    console.log(`input: ${path.basename(input)}, ${mib(statSync(input).size)} MiB`);
    console.log(`chosen to saved: ${saved.toFixed(2)} s; to the view drawn: ${drawn.toFixed(2)} s`);
    console.log(
      `chromium resident memory: idle ${mib(idle)} MiB, growth at peak +${mib(peak - idle)} MiB`,
    );
    console.log(
      `main thread, longest task: to the saved file ${longest(savedAt).toFixed(0)} ms, ` +
        `to the view drawn ${longest(Infinity).toFixed(0)} ms ` +
        `(${tasks.filter(([at]) => at >= chosenAt).length} tasks of 50 ms or more)`,
    );
    console.log(`view: ${about}`);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const args = process.argv.slice(2);
if (args[0] === '--scene') {
  await writeScene(args[1], Number(args[2]));
} else {
  site = await import('../tests/web/site.mjs');
  const server = await site.serveSite({
    folder: process.env.FIGMERG_SITE ? path.resolve(process.env.FIGMERG_SITE) : undefined,
  });
  try {
    for (const input of args) await measure(server, input);
  } finally {
    server.close();
  }
}
