// One large export through the web page in headless Chromium with a profile on disk, as a user
// runs it: the time from "consolidate" to the report, and the resident memory of all of
// Chromium's processes, idle and at its peak during the run, sampled as it goes; and, timed by
// code this script adds to the worker it serves, the run inside the worker's core and the share
// of it the blob store took. Prints one figure a line.
//   node bench/web_page.mjs INPUT
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { kChromiumArgs, messages, root, serveSite } from '../tests/web/site.mjs';

const { chromium } = createRequire(path.join(root, 'web/package.json'))('playwright-core');

const kSampleMs = 100;
// Added to the end of the page's worker.js as this script serves it: wraps the module's factory
// so that the output's callback and the run's call are timed, into self.benchFigures.
const kWorkerTiming = `
self.benchFigures = { seconds: 0, outputSeconds: 0 };
{
  const make = createFigmergCore;
  createFigmergCore = async (settings) => {
    const onOutput = settings.onOutput;
    settings.onOutput = (view) => {
      const at = performance.now();
      const taken = onOutput(view);
      benchFigures.outputSeconds += (performance.now() - at) / 1000;
      return taken;
    };
    const core = await make(settings);
    const ccall = core.ccall;
    core.ccall = (name, ...rest) => {
      const at = performance.now();
      const answer = ccall(name, ...rest);
      if (name === 'FigmergConsolidate') benchFigures.seconds = (performance.now() - at) / 1000;
      return answer;
    };
    return core;
  };
}
`;
const [input] = process.argv.slice(2);

// pid and every process below it.
function family(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; ++i) {
    for (const task of readdirSync(`/proc/${all[i]}/task`)) {
      let children = '';
      try {
        children = readFileSync(`/proc/${all[i]}/task/${task}/children`, 'utf8');
      } catch {
        continue; // the process has just ended
      }
      all.push(...children.split(' ').filter(Boolean).map(Number));
    }
  }
  return all;
}

// The sum of the resident memory of the processes below this one (Chromium's), in bytes.
function residentBytes() {
  let kib = 0;
  for (const p of family(process.pid).slice(1)) {
    try {
      const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${p}/status`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      // the process has just ended
    }
  }
  return kib * 1024;
}

const server = await serveSite();
// A profile of its own, as a user's browser has: a private window would keep every Blob in memory.
const profile = mkdtempSync(path.join(tmpdir(), 'figmerg-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: kChromiumArgs,
});
try {
  await browser.route('**/worker.js', async (route) => {
    const shipped = await route.fetch();
    route.fulfill({ response: shipped, body: (await shipped.text()) + kWorkerTiming });
  });
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.getByLabel('choose an .OBJ file').setInputFiles(input);
  await page.getByLabel('all model parts').check();
  await new Promise((done) => setTimeout(done, 2000));
  const idle = residentBytes();
  let peak = idle;
  const sampler = setInterval(() => (peak = Math.max(peak, residentBytes())), kSampleMs);

  const started = performance.now();
  await page.getByRole('button', { name: 'consolidate', exact: true }).click();
  await page.getByText(messages.kCreated, { exact: false }).waitFor({ timeout: 3600000 });
  const reported = (performance.now() - started) / 1000;
  await page.waitForFunction(() => document.body.dataset.state === 'done', null,
    { timeout: 3600000 });
  const legend = (performance.now() - started) / 1000;
  clearInterval(sampler);
  peak = Math.max(peak, residentBytes());

  const size = statSync(input).size;
  const mib = (n) => (n / 1048576).toFixed(0);
  console.log(`input: ${mib(size)} MiB`);
  console.log(`page, consolidate to report: ${reported.toFixed(2)} s (${mib(size / reported)} MiB/s)`);
  const figures = await page.workers()[0].evaluate(() => self.benchFigures);
  console.log(`page, inside the worker's core: ${figures.seconds.toFixed(2)} s`);
  console.log(`page, of which handing the output to the blob store: ${
    figures.outputSeconds.toFixed(2)} s`);
  console.log(`page, to the legend: ${legend.toFixed(2)} s`);
  console.log(`chromium resident memory, idle: ${mib(idle)} MiB`);
  console.log(`chromium resident memory, peak: ${mib(peak)} MiB (+${mib(peak - idle)} MiB)`);
  console.log(`report: ${await page.locator('#report p').last().textContent()}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
