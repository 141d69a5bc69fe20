// Lighthouse's scores for the built page (desktop), performance among them, once per run: the
// performance score times the page's main thread on this machine, so it is a figure to read next
// to the machine's load, not a mark to pass.
//   node bench/web_lighthouse.mjs [RUNS]
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { kChromiumArgs, root, serveSite } from '../tests/web/site.mjs';

const runs = Number(process.argv[2] ?? 3);
const modules = path.join(root, 'web/node_modules');
const load = (file) => import(pathToFileURL(path.join(modules, file)).href);
const lighthouse = (await load('lighthouse/core/index.js')).default;
const desktop = (await load('lighthouse/core/config/desktop-config.js')).default;
const launcher = await load('chrome-launcher/dist/index.js');

const server = await serveSite();
try {
  for (let run = 1; run <= runs; ++run) {
    const chrome = await launcher.launch({
      chromePath: '/usr/bin/chromium',
      chromeFlags: ['--headless=new', ...kChromiumArgs],
    });
    try {
      const { lhr } = await lighthouse(
        server.url,
        {
          port: chrome.port,
          logLevel: 'error',
          onlyCategories: ['performance', 'accessibility', 'best-practices'],
        },
        desktop,
      );
      const scores = Object.values(lhr.categories)
        .map((c) => `${c.id} ${c.score}`)
        .join(', ');
      console.log(`Lighthouse ${lhr.lighthouseVersion}, run ${run}: ${scores}`);
      for (const id of [
        'first-contentful-paint',
        'largest-contentful-paint',
        'total-blocking-time',
        'speed-index',
      ]) {
        const audit = lhr.audits[id];
        if (audit) console.log(`  ${id}: ${audit.displayValue ?? audit.numericValue}`);
      }
    } finally {
      await chrome.kill();
    }
  }
} finally {
  server.close();
}
