// The ways a page's worker can read a big file and write one, measured in headless Chromium with
// a profile on disk, against figmerg-cli on the same file in the same run: MB/s and the growth of
// Chromium's resident memory (all its processes) for each. Prints one line a method.
//   node bench/web_io.mjs INPUT [FIGMERG_CLI]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFile, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { residentBytes, sampleResident } from './resident.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const { chromium } = createRequire(path.join(root, 'web/package.json'))('playwright-core');
const { kChromiumArgs } = await import('../tests/web/site.mjs');

const kMiB = 1024 * 1024;
const [input, cli = path.join(root, 'build/figmerg-cli')] = process.argv.slice(2);
const size = statSync(input).size;

// The bench's page and worker, isolated so that the worker may share memory with another.
function serve() {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript' };
  const server = createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.slice(1) || 'web_io.html';
    if (!/^web_io[a-z_]*\.(html|js)$/.test(name)) return res.writeHead(404).end();
    readFile(path.join(here, name), (error, body) => {
      if (error) return res.writeHead(404).end();
      res.writeHead(200, {
        'content-type': types[path.extname(name)],
        'cross-origin-opener-policy': 'same-origin',
        'cross-origin-embedder-policy': 'require-corp',
      });
      res.end(body);
    });
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

function seconds(command, args) {
  const started = performance.now();
  execFileSync(command, args, { stdio: 'ignore' });
  return (performance.now() - started) / 1000;
}

const mbs = (bytes, s) => (bytes / 1e6 / s).toFixed(0).padStart(5);
const mib = (bytes) => (bytes / kMiB).toFixed(0);

const out = path.join(tmpdir(), `figmerg-bench-io-${process.pid}.obj`);
let cliBest = Infinity;
for (let i = 0; i < 3; ++i) {
  cliBest = Math.min(cliBest, seconds(cli, ['--all', '-f', '-o', out, input]));
}
rmSync(out, { force: true });
console.log(`input: ${mib(size)} MiB`);
console.log(
  `figmerg-cli -o, best of 3: ${cliBest.toFixed(2)} s (${mbs(size, cliBest).trim()} MB/s)`,
);

const server = await serve();
const profile = mkdtempSync(path.join(tmpdir(), 'figmerg-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  acceptDownloads: true,
  args: [...kChromiumArgs, '--js-flags=--expose-gc'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.locator('#input').setInputFiles(input);
  const isolated = await page.evaluate(() => self.crossOriginIsolated);
  console.log(`chromium ${browser.browser()?.version() ?? ''}, cross-origin isolated: ${isolated}`);
  console.log(`showSaveFilePicker: ${await page.evaluate(() => window.picker())}`);
  await page.evaluate(() => window.run('clear'));
  await new Promise((done) => setTimeout(done, 2000));
  console.log(`chromium resident memory, idle: ${mib(residentBytes())} MiB`);

  // A method's figures: the page's seconds, and the memory's growth over what it was before.
  async function measure(label, method, arg, writes, download) {
    await page.evaluate(() => window.gc && window.gc());
    await new Promise((done) => setTimeout(done, 500));
    const sampler = sampleResident();
    const started = performance.now();
    const answer = await page.evaluate(
      ([m, a, s]) => window.runAndKeep(m, a, s),
      [method, arg, writes ? size : 0],
    );
    if (answer.error) {
      sampler.stop();
      console.log(`${label.padEnd(44)} failed: ${answer.error}`);
      return;
    }
    let line = `${label.padEnd(44)} ${mbs(size, answer.seconds)} MB/s`;
    if (download) {
      const [saved] = await Promise.all([
        page.waitForEvent('download'),
        page.evaluate(() => download(window.kept)),
      ]);
      const at = performance.now();
      await saved.path();
      const total = (performance.now() - started) / 1000;
      line +=
        `, download ${((performance.now() - at) / 1000).toFixed(2)} s` +
        `, all ${total.toFixed(2)} s (${(total / cliBest).toFixed(1)}x cli)`;
      await saved.delete();
      await page.evaluate(() => delete window.kept);
    } else {
      line += ` (${(answer.seconds / cliBest).toFixed(1)}x cli)`;
    }
    const { idle, peak } = sampler.stop();
    line += `, memory +${mib(peak - idle)} MiB`;
    if (answer.restarts) line += `, ${answer.restarts} stalled reads restarted`;
    if (answer.copySeconds) line += `, of which the copy ${answer.copySeconds.toFixed(2)} s`;
    console.log(line);
    await page.evaluate(() => window.run('clear'));
  }

  console.log('reading, in a worker:');
  for (const slice of [1, 8, 64]) {
    await measure(`  FileReaderSync, ${slice} MiB slices`, 'frs', slice * kMiB);
  }
  for (const slice of [8, 64]) {
    await measure(`  slice().arrayBuffer(), ${slice} MiB`, 'arraybuffer', slice * kMiB);
  }
  await measure('  file.stream(), default reader', 'default');
  await measure('  file.stream(), BYOB reader, 1 MiB buffer', 'byob', kMiB);
  await measure('  BYOB reader worker -> shared ring -> taker', 'ring');
  console.log('writing, in a worker (256 KiB chunks, as the core writes):');
  await measure('  Blobs, then downloaded', 'blobs', 256 * 1024, true, true);
  await measure(
    '  private file, sync handle, then downloaded',
    'opfs-sync',
    256 * 1024,
    true,
    true,
  );
  await measure('  private file, sync handle, 4 MiB chunks', 'opfs-sync', 4 * kMiB, true);
  await measure('  the same, the file given its size first', 'opfs-presized', 4 * kMiB, true);
  await measure('  picked file stand-in, createWritable()', 'writable', 256 * 1024, true);
  await measure('  picked file stand-in, sync handle + copy', 'copy', 256 * 1024, true);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
