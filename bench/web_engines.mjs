// One large export through the web page in Firefox ESR and in WebKitGTK (Safari's engine), each
// taking the ways of reading and writing it gives the page, against figmerg-cli in the same run:
// the seconds from "consolidate" to the downloaded file being complete, their ratio to the tool's,
// the resident memory of all the browser's processes idle, at its peak and at the end, the
// processes that grew most, and whether the download holds the tool's bytes (cmp).
//   node bench/web_engines.mjs SIZE|FILE [firefox|webkit|webkit-storage ...]
// SIZE (256M, 1G, 2G: powers of 1024) is a generated export kept in bench/data/; the engines
// default to firefox and webkit. webkit-storage: WebKitGTK given the Storage API, as Safari is.
//   FIGMERG_CLI=path     another build of the tool (default build/figmerg-cli)
//   FIGMERG_WEB_SITE=folder another build of the site (default build-web/site)
// The tool's output and each download are deleted once compared; a generated export is kept.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';

import { engines, startDisplay, until } from '../tests/web/engines.mjs';
import { root, serveSite } from '../tests/web/site.mjs';
import { loadAverage, residents } from './resident.mjs';

const kEngines = {
  firefox: 'Firefox ESR',
  webkit: 'WebKitGTK',
  'webkit-storage': 'WebKitGTK with the Storage API, as Safari',
};
// A run of a few GiB on a busy machine; the bench waits for it this long before it gives up.
const kRunMs = 3 * 3600 * 1000;
const kSampleMs = 100;
// Each grown process's memory is printed at this many even steps of the run's time.
const kSteps = 10;
// The tool is timed at its best of this many runs, each from a synced disk.
const kToolRuns = 3;
// Processes that grew less than this are left out of the list.
const kShownGrowth = 16 * 1048576;

const [what, ...asked] = process.argv.slice(2);
if (!what || asked.some((e) => !kEngines[e])) {
  console.error(
    `usage: node bench/web_engines.mjs SIZE|FILE [${Object.keys(kEngines).join('|')} ...]`,
  );
  process.exit(2);
}
const cli = path.resolve(process.env.FIGMERG_CLI || path.join(root, 'build/figmerg-cli'));
const data = path.join(root, 'bench/data');
const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;

function inputFile() {
  if (!/^\d+[KkMmGg]?$/.test(what)) return path.resolve(what);
  const file = path.join(data, `export-${what}.obj`);
  if (!existsSync(file)) {
    mkdirSync(data, { recursive: true });
    execFileSync('python3', [path.join(root, 'bench/gen_export.py'), '--size', what, '-o', file]);
  }
  return file;
}

// figmerg-cli's best time of kToolRuns, and its output, which is kept for the comparisons.
function toolRun(input, out) {
  let best = Infinity;
  for (let i = 0; i < kToolRuns; ++i) {
    // The disk writes of the run before would otherwise slow this one.
    execFileSync('sync');
    const started = performance.now();
    execFileSync(cli, ['--all', '-f', '-o', out, input], { stdio: 'ignore' });
    best = Math.min(best, (performance.now() - started) / 1000);
  }
  return best;
}

// Samples the resident memory of the browser's processes (the X display the bench started is not
// the browser's) every kSampleMs, in two stages: the run to the Save offer, then the save. stop()
// returns the sums idle, at each stage's peak and at the end, and each process's own: idle, its
// peak in each stage (with its shares at the save's peak), at the end, and over time (every
// sample's time and memory).
function sampleBrowser() {
  const browserOnly = () => residents().filter((p) => p.name !== 'Xvfb');
  const sum = (list) => list.reduce((s, p) => s + p.rss, 0);
  const processes = new Map(); // pid: { name, idle, peaks: [run, save], at, last }
  let stage = 0;
  const peaks = [0, 0];
  const look = () => {
    const now = browserOnly();
    for (const p of now) {
      let seen = processes.get(p.pid);
      if (!seen) {
        seen = { pid: p.pid, name: p.name, idle: p.rss, peaks: [0, 0], at: p, last: 0, seen: [] };
        processes.set(p.pid, seen);
      }
      if (p.rss > seen.peaks[stage]) {
        seen.peaks[stage] = p.rss;
        if (stage === 1) seen.at = p;
      }
    }
    const time = performance.now();
    for (const [pid, seen] of processes) {
      seen.last = now.find((p) => p.pid === pid)?.rss ?? 0;
      seen.seen.push([time, seen.last]);
    }
    const total = sum(now);
    peaks[stage] = Math.max(peaks[stage], total);
    return total;
  };
  const idle = look();
  const timer = setInterval(look, kSampleMs);
  return {
    saving() {
      look();
      stage = 1;
      look();
    },
    stop() {
      clearInterval(timer);
      const end = look();
      return { idle, peaks, end, processes: [...processes.values()] };
    },
  };
}

// ---- the page, as a user sees it: its controls found by their labels and texts ----------------

function label(browser, text) {
  return browser.element(
    (text) =>
      [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text) ?? null,
    text,
  );
}

// A shown button whose text matches the pattern (a RegExp's source).
function shownButton(browser, pattern) {
  return browser.element((pattern) => {
    const wanted = new RegExp(pattern);
    return (
      [...document.querySelectorAll('button')].find(
        (b) => !b.hidden && b.getClientRects().length > 0 && wanted.test(b.textContent.trim()),
      ) ?? null
    );
  }, pattern);
}

// The download in folder once the engine has written all of it: the file is there, no partial
// file is beside it, and it has size bytes.
async function downloaded(folder, name, size) {
  const file = path.join(folder, name);
  await until(
    `${name} in ${folder}, ${size} bytes`,
    () => {
      if (!existsSync(file)) return false;
      const partial = readdirSync(folder).some((n) => /\.(part|download|wkdownload)$/.test(n));
      const now = statSync(file).size;
      if (now > size) throw new Error(`${now} bytes, more than figmerg-cli's`);
      return !partial && now === size;
    },
    kRunMs,
  );
  return file;
}

// One run of input through the page in engine, from "consolidate" to the download's last byte.
async function pageRun(engine, display, input, toolOut) {
  const server = await serveSite();
  const browser = await engine.launch(display);
  try {
    await browser.goto(server.url);
    // Without the service worker the page would keep the whole output where it has no private
    // file: the run waits for it, as a user's second visit has it.
    await until("the service worker's control of the page", () =>
      browser.evaluate(() => navigator.serviceWorker?.controller != null),
    );
    const chooser = await until('the file input', () =>
      browser.element(
        () =>
          [...document.querySelectorAll('label')].find(
            (l) => l.textContent.trim() === 'choose an .OBJ file',
          )?.control ?? null,
      ),
    );
    await browser.upload(chooser, input);
    await until('the file chosen', () =>
      browser.evaluate(
        (name) => document.querySelector('#chosen')?.textContent.includes(name),
        path.basename(input),
      ),
    );
    await browser.click(await label(browser, 'all model parts'));
    const run = await until('the consolidate button', () => shownButton(browser, '^consolidate$'));
    const sampler = sampleBrowser();
    const started = performance.now();
    await browser.click(run);
    const save = await until('the Save button', () => shownButton(browser, '^Save '), kRunMs);
    const offered = (performance.now() - started) / 1000;
    const text = await browser.evaluate((b) => b.textContent.trim(), save);
    const name = text.match(/^Save (.+) \([^()]*\)$/)[1];
    sampler.saving();
    await browser.click(save);
    const file = await downloaded(browser.downloads, name, statSync(toolOut).size);
    const saved = (performance.now() - started) / 1000;
    await until(
      'the run to be over',
      () => browser.evaluate(() => document.body.dataset.state === 'done'),
      kRunMs,
    );
    const memory = sampler.stop();
    const same = spawnSync('cmp', [toolOut, file], { encoding: 'utf8' });
    rmSync(file);
    const ways = await browser.evaluate(() => {
      const { read, write } = document.body.dataset;
      return `read: ${read}; write: ${write}`;
    });
    return {
      version: browser.version,
      ways,
      offered,
      saved,
      memory,
      same: same.status === 0 ? "figmerg-cli's bytes" : `NOT figmerg-cli's: ${same.stdout}`,
    };
  } finally {
    // WebKit's processes have been seen to write their shader cache into the folder the driver
    // deletes after they quit: the run's figures stand, and the folder is deleted again here.
    await browser.close().catch((error) => {
      console.log(`(closing ${engine.name}: ${error.message}; deleting its folder again)`);
      rmSync(browser.downloads, {
        recursive: true,
        force: true,
        maxRetries: 10,
        retryDelay: 1000,
      });
    });
    server.close();
  }
}

// The memory sampled nearest each of kSteps + 1 even steps of the time, in MiB.
function overTime(seen) {
  const [first] = seen[0];
  const span = seen.at(-1)[0] - first;
  const steps = [];
  for (let i = 0, j = 0; i <= kSteps; ++i) {
    const time = first + (span * i) / kSteps;
    while (j + 1 < seen.length && seen[j + 1][0] <= time) ++j;
    steps.push((seen[j][1] / 1048576).toFixed(0));
  }
  return steps;
}

function print(result, size, tool) {
  const { memory } = result;
  const grew = (n) => `${mib(n)} (+${mib(n - memory.idle)})`;
  console.log(`${result.version}: ${result.ways}`);
  console.log(
    `page, consolidate to the downloaded file: ${result.saved.toFixed(1)} s ` +
      `(${mib(size / result.saved)}/s), ${(result.saved / tool).toFixed(1)}x figmerg-cli; ` +
      `the Save offer at ${result.offered.toFixed(1)} s`,
  );
  console.log(`downloaded bytes: ${result.same}`);
  console.log(
    `resident memory of the browser's processes: idle ${mib(memory.idle)}; peak in the run ` +
      `${grew(memory.peaks[0])}, in the save ${grew(memory.peaks[1])}; at the end ` +
      `${grew(memory.end)}`,
  );
  const growth = (p) => Math.max(...p.peaks) - p.idle;
  for (const p of memory.processes
    .filter((p) => growth(p) >= kShownGrowth)
    .sort((a, b) => growth(b) - growth(a))) {
    console.log(
      `  ${p.name}: idle ${mib(p.idle)}; peak in the run ${mib(p.peaks[0])}, in the save ` +
        `${mib(p.peaks[1])} (anonymous ${mib(p.at.anon)}, files ${mib(p.at.file)}, shared ` +
        `${mib(p.at.shmem)}); at the end ${mib(p.last)}`,
    );
    console.log(`    pid ${p.pid}, MiB at each tenth of the time: ${overTime(p.seen).join(' ')}`);
  }
}

const input = inputFile();
const size = statSync(input).size;
const toolOut = path.join(data, `web-engines-cli-${process.pid}.obj`);
mkdirSync(data, { recursive: true });
let display;
try {
  console.log(`== ${path.basename(input)}: ${mib(size)}, load average ${loadAverage()}`);
  const tool = toolRun(input, toolOut);
  console.log(`figmerg-cli -o, best of ${kToolRuns}: ${tool.toFixed(2)} s`);
  display = await startDisplay();
  for (const key of asked.length ? asked : ['firefox', 'webkit']) {
    const engine = engines.find((e) => e.name === kEngines[key]);
    const missing = engine.missing();
    if (missing) {
      console.log(`-- ${engine.name}: not run, ${missing}`);
      continue;
    }
    console.log(`-- ${engine.name}, load average ${loadAverage()}`);
    execFileSync('sync');
    print(await pageRun(engine, display.display, input, toolOut), size, tool);
    console.log(`   load average after: ${loadAverage()}`);
  }
} finally {
  display?.stop();
  rmSync(toolOut, { force: true });
}
