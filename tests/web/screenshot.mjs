// docs/tavlo-sim.md's picture of the web view: the demo host's user form, typed by clicks on
// the page, in the same headless Chromium as the browser test.
//
//   node screenshot.mjs TAVLO_SIM OUTPUT.png
import fs from 'node:fs';

import { findChromium, launchBrowser, loadPuppeteer, readCanvas, SimRun, waitUntil } from './harness.mjs';

const [sim, output] = process.argv.slice(2);
const emptyForm = fs.readFileSync(new URL('../golden/user_form.txt', import.meta.url), 'utf8');

async function main() {
  const chromium = findChromium();
  const puppeteer = await loadPuppeteer();
  if (!chromium || !puppeteer) throw new Error('needs Chromium and puppeteer-core (npm ci in tests/web)');
  const run = new SimRun(sim, []);  // the bundled example host
  const browser = await launchBrowser(puppeteer, chromium);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 720 });
    await page.goto(await run.url(), { waitUntil: 'load' });
    // The demo shows its screens for about 20 s before its form waits for the user.
    await waitUntil(async () => (await readCanvas(page)).text === emptyForm, 'the demo\'s form', 60000);
    for (const key of ['2', '3', '6', '4', '4', '4', '6', '6', 'down', 'mode', '1', '2', '3', '4'])
      await page.click(`.keypad button[data-key="${key}"]`);
    await new Promise((resolve) => setTimeout(resolve, 1500));  // the last key's window closes
    await page.screenshot({ path: output });
    console.log(`wrote ${output}`);
  } finally {
    run.end();
    await browser.closeAndForget();
  }
}

await main();
