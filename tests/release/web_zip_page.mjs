// The page of an unpacked web ZIP (FIGMERG_WEB_SITE), in headless Chromium: consolidates INPUT
// with "all model parts" and saves the result to OUTPUT, as a user would.
//   node web_zip_page.mjs INPUT OUTPUT
import { writeFileSync } from 'node:fs';

import { consolidate, launchBrowser, openPage, save, serveSite } from '../web/site.mjs';

const [input, output] = process.argv.slice(2);
const server = await serveSite();
const browser = await launchBrowser();
try {
  const { page, foreign } = await openPage(browser, server.url);
  console.log((await consolidate(page, { file: input })).join('\n'));
  writeFileSync(output, (await save(page)).bytes);
  if (foreign.length > 0) throw new Error(`requests outside the page's origin: ${foreign}`);
} finally {
  await browser.close();
  server.close();
}
