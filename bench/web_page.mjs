// One large export through the web page in headless Chromium with a profile on disk, as a user
// runs it, for one way of saving: the time from "consolidate" to the saved file being complete,
// and the resident memory of all of Chromium's processes, idle and at its peak during the run,
// sampled as it goes. Prints one figure a line.
//   node bench/web_page.mjs INPUT download|picker [plain|isolated]
//   FIGMERG_SITE=folder node bench/web_page.mjs ...   another build of the site (an earlier one)
// The Save button is clicked as soon as it shows; download: the page hands its private file to the
// downloads; picker: the page asks for a name on the click (a file in private storage stands in
// for the save dialog, which headless Chromium refuses) and copies its private file there.
// isolated: served with the two cross-origin headers, which earlier builds of the page needed to
// read and write the fast way.
import { createHash } from 'node:crypto';
import { createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { kChromiumArgs, pickerScript, root, serveSite } from '../tests/web/site.mjs';
import { sampleResident } from './resident.mjs';

const { chromium } = createRequire(path.join(root, 'web/package.json'))('playwright-core');

const [input, way = 'download', serving = 'plain'] = process.argv.slice(2);

function sha256(file) {
  return new Promise((done, failed) => {
    const hash = createHash('sha256');
    createReadStream(file)
      .on('data', (d) => hash.update(d))
      .on('end', () => done(hash.digest('hex')))
      .on('error', failed);
  });
}

const server = await serveSite({
  isolated: serving === 'isolated',
  folder: process.env.FIGMERG_SITE ? path.resolve(process.env.FIGMERG_SITE) : undefined,
});
// A profile of its own, as a user's browser has: a private window would keep every Blob in memory.
const profile = mkdtempSync(path.join(tmpdir(), 'figmerg-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  acceptDownloads: true,
  // No service worker: an earlier build's would isolate a page served plain, and reload it.
  serviceWorkers: 'block',
  args: kChromiumArgs,
});
try {
  await browser.addInitScript(pickerScript, way === 'picker' ? 'private' : null);
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.getByLabel('choose an .OBJ file').setInputFiles(input);
  await page.getByLabel('all model parts').check();
  await new Promise((done) => setTimeout(done, 2000));
  const sampler = sampleResident();

  // Playwright's own waits look less and less often, up to every half second, which here hid a
  // Save button for seconds after it showed: the bench looks every 50 ms, as a user watching does.
  const shows = (test) => page.waitForFunction(test, null, { polling: 50, timeout: 3600000 });
  const started = performance.now();
  await page.getByRole('button', { name: 'consolidate', exact: true }).click();
  let savedBytes;
  let digest = '';
  let offered = 0; // seconds to the Save button
  await shows(() => !document.getElementById('save').hidden);
  const button = page.getByRole('button', { name: /^Save / });
  offered = (performance.now() - started) / 1000;
  if (way === 'picker') {
    await button.click();
    await shows(() =>
      [...document.querySelectorAll('#report p')].some((p) =>
        p.textContent.startsWith('I have created this .OBJ mesh file'),
      ),
    );
  } else {
    const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
    savedBytes = await download.path();
  }
  const saved = (performance.now() - started) / 1000;
  await page.waitForFunction(() => document.body.dataset.state === 'done', null, {
    timeout: 3600000,
  });
  const { idle, peak } = sampler.stop();
  if (way === 'picker') {
    savedBytes = await page.evaluate(async () => {
      for await (const [name, handle] of (await navigator.storage.getDirectory()).entries()) {
        if (name.startsWith('picked-')) return (await handle.getFile()).size;
      }
      return -1;
    });
  } else {
    digest = await sha256(savedBytes);
    savedBytes = statSync(savedBytes).size;
  }

  const mib = (n) => (n / 1048576).toFixed(0);
  const size = statSync(input).size;
  console.log(
    `input: ${mib(size)} MiB, saved ${
      way === 'picker' ? 'to a picked file' : 'by download'
    }, ${(await page.evaluate(() => crossOriginIsolated)) ? '' : 'not '}isolated`,
  );
  console.log(
    `page, consolidate to the saved file: ${saved.toFixed(2)} s (${mib(size / saved)} MiB/s)`,
  );
  if (offered) {
    console.log(
      `of which the run, to the Save offer: ${offered.toFixed(2)} s; the ` +
        `${way === 'picker' ? 'copy into the picked file' : 'download'}: ` +
        `${(saved - offered).toFixed(2)} s`,
    );
  }
  console.log(`saved bytes: ${savedBytes}${digest ? ` sha256 ${digest}` : ''}`);
  console.log(`chromium resident memory, idle: ${mib(idle)} MiB`);
  console.log(`chromium resident memory, peak: ${mib(peak)} MiB (+${mib(peak - idle)} MiB)`);
  console.log(`report: ${(await page.locator('#report p').allTextContents()).join(' / ')}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
