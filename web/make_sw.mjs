// Writes the site's service worker: web/sw.js after the list of every file of the built site and
// a version made of their contents, so that each build that changes a byte is a new worker.
//   node web/make_sw.mjs web/sw.js SITE
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [source, site] = process.argv.slice(2);
if (!source || !site) {
  console.error('usage: node make_sw.mjs sw.js SITE');
  process.exit(2);
}
const kWorker = 'sw.js';

function filesUnder(folder, prefix = '') {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const name = prefix + entry.name;
    if (entry.isDirectory()) found.push(...filesUnder(path.join(folder, entry.name), `${name}/`));
    else if (name !== kWorker) found.push(name);
  }
  return found;
}

const files = filesUnder(site).sort();
const hash = createHash('sha256');
for (const file of files) {
  hash
    .update(file)
    .update('\0')
    .update(readFileSync(path.join(site, file)));
}
hash.update(readFileSync(source));
const version = hash.digest('hex').slice(0, 16);
// './' is the page itself, as a visit or a launch asks for it.
const listed = ['./', ...files.filter((f) => f !== 'index.html')];
writeFileSync(
  path.join(site, kWorker),
  `// Written by the web build (web/make_sw.mjs): this build's files and version.\n` +
    `const kVersion = ${JSON.stringify(version)};\n` +
    `const kFiles = ${JSON.stringify(listed, null, 1)};\n${readFileSync(source, 'utf8')}`,
);
