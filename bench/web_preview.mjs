// The page's 3D preview under load, in headless Chromium with a profile on disk: for each file,
// from choosing it to the saved file (the Save button clicked as soon as it shows) and on to the
// view drawn, the growth of the resident memory of all of Chromium's processes (sampled as it
// goes) and the longest task of the page's main thread (PerformanceObserver's 'longtask', which
// reports tasks of 50 ms and more), and from a trace of that thread its longest tasks by the time
// they took and by the processor time they used, which a busy machine's other work does not
// lengthen. Prints figures, one a line, never a pass or a fail.
//   node bench/web_preview.mjs FILE...
//   node bench/web_preview.mjs --scene OUT GROUPS   writes a scene of GROUPS one-triangle groups
// FIGMERG_SITE=folder serves another build of the site.
// BENCH_BASELINE_SITE=folder runs each file with that build (an earlier one) too, in turn with
//   this one, and prints the ratio of their longest tasks.
// BENCH_ROUNDS=n runs each file n times with each build (default 1); figures are medians.
// BENCH_CPU_SLOWDOWN=n runs the page's main thread n times slower (Chromium's CPU throttling),
//   as on a slower machine.
import { createWriteStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { fileURLToPath } from 'node:url';

import { loadAverage, sampleResident } from './resident.mjs';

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

// The trace's categories that hold each task the page's main thread runs.
const kTraceCategories = ['toplevel', 'devtools.timeline'];
const kLongestShown = 3;

// Starts a trace of the browser's threads on session; stop() resolves with its events.
async function startTrace(session) {
  const events = [];
  session.on('Tracing.dataCollected', (e) => events.push(...e.value));
  await session.send('Tracing.start', {
    traceConfig: { includedCategories: kTraceCategories, recordMode: 'recordAsMuchAsPossible' },
    transferMode: 'ReportEvents',
  });
  return {
    async stop() {
      const complete = new Promise((done) => session.once('Tracing.tracingComplete', done));
      await session.send('Tracing.end');
      await complete;
      return events;
    },
  };
}

// The tasks of the pages' main threads in a trace: [time, processor time] in ms of each. The
// harness's own work on that thread (Playwright's scripts in the page) is among them.
function mainThreadTasks(events) {
  const mains = new Set();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain') {
      mains.add(`${e.pid}:${e.tid}`);
    }
  }
  return events
    .filter(
      (e) =>
        e.ph === 'X' &&
        e.name === 'ThreadControllerImpl::RunTask' &&
        mains.has(`${e.pid}:${e.tid}`),
    )
    .map((e) => [e.dur / 1000, (e.tdur ?? 0) / 1000]);
}

async function measure(server, input, slowdown) {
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
    const session = await browser.newCDPSession(page);
    if (slowdown > 1) await session.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
    const trace = await startTrace(session);
    const sampler = sampleResident();
    const chosenAt = await page.evaluate(() => performance.now());
    const started = performance.now();
    await page.getByLabel('choose an .OBJ file').setInputFiles(input);
    await page.getByRole('button', { name: 'consolidate', exact: true }).click();
    const shows = (test) => page.waitForFunction(test, null, { polling: 50, timeout: 3600000 });
    await shows(() => !document.getElementById('save').hidden);
    // Found by its id: finding it by its role and name walks the page's accessibility tree, work of
    // the harness on the page's main thread that a user's click does not do.
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#save').click(),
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
    const traced = mainThreadTasks(await trace.stop());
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
    const top = (k) =>
      traced
        .map((t) => t[k])
        .sort((a, b) => b - a)
        .slice(0, kLongestShown);
    const figures = { longest: top(0), busiest: top(1) };
    const ms = (list) => list.map((n) => n.toFixed(0)).join(', ');
    console.log(
      `main thread, traced, from choosing to the view drawn: longest tasks ${ms(figures.longest)} ms; ` +
        `most processor time in a task ${ms(figures.busiest)} ms`,
    );
    console.log(`view: ${about}`);
    return figures;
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
  const slowdown = Number(process.env.BENCH_CPU_SLOWDOWN || 1);
  const rounds = Number(process.env.BENCH_ROUNDS || 1);
  const builds = [['this site', process.env.FIGMERG_SITE]];
  if (process.env.BENCH_BASELINE_SITE)
    builds.push(['the baseline', process.env.BENCH_BASELINE_SITE]);
  const servers = [];
  for (const [, folder] of builds) {
    servers.push(await site.serveSite({ folder: folder ? path.resolve(folder) : undefined }));
  }
  const median = (list) => list.sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
  try {
    if (slowdown > 1) console.log(`the page's main thread ${slowdown}x slower (CPU throttling)`);
    for (const input of args) {
      const longest = builds.map(() => ({ time: [], processor: [] }));
      for (let round = 0; round < rounds; ++round) {
        for (const [b, [name, folder]] of builds.entries()) {
          console.log(`-- ${name}${folder ? ` (${folder})` : ''}, load average ${loadAverage()}`);
          const figures = await measure(servers[b], input, slowdown);
          longest[b].time.push(figures.longest[0] ?? 0);
          longest[b].processor.push(figures.busiest[0] ?? 0);
        }
      }
      const [mine, baseline] = longest.map((l) => ({
        time: median(l.time),
        processor: median(l.processor),
      }));
      console.log(
        `${path.basename(input)}, median of ${rounds}: longest task ${mine.time.toFixed(0)} ms, ` +
          `most processor time in a task ${mine.processor.toFixed(0)} ms`,
      );
      if (baseline) {
        console.log(
          `this site / the baseline: longest task ${(mine.time / baseline.time).toFixed(2)}x ` +
            `(${baseline.time.toFixed(0)} ms), most processor time in a task ` +
            `${(mine.processor / baseline.processor).toFixed(2)}x (${baseline.processor.toFixed(0)} ms)`,
        );
      }
    }
  } finally {
    for (const server of servers) server.close();
  }
}
