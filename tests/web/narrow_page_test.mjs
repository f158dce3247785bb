// The web view in a window 420 px wide, a phone held upright: nothing is wider than the
// window, the canvas keeps the glass's proportions, and no request of the page fails
// (a browser asks for /favicon.ico unless the page declares its icon).
//
//   node narrow_page_test.mjs TAVLO_SIM TEST_HOST
//
// Exits 77 (skipped) where Chromium or puppeteer-core is missing, unless TAVLO_NO_SKIP
// is set, as it is in CI.
import { check, findChromium, launchBrowser, loadPuppeteer, SimRun, skip, waitUntil } from './harness.mjs';

const [sim, host] = process.argv.slice(2);
const kWidth = 420;

async function main() {
  const chromium = findChromium();
  const puppeteer = await loadPuppeteer();
  if (!chromium || !puppeteer) {
    skip(`${chromium ? 'puppeteer-core' : 'Chromium'} is missing`);
  }
  const run = new SimRun(sim, ['--', host, 'form']);
  const browser = await launchBrowser(puppeteer, chromium);
  try {
    const page = await browser.newPage();
    const failed = [];
    page.on('response', (response) => {
      if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
    });
    page.on('requestfailed', (request) => failed.push(`failed ${request.url()}`));
    await page.setViewport({ width: kWidth, height: 800 });
    await page.goto(await run.url(), { waitUntil: 'load' });
    await waitUntil(() => page.$eval('#lcd', (c) => Number(c.dataset.screen) > 0), 'the first screen');
    const widths = await page.evaluate(() => {
      const lcd = document.getElementById('lcd').getBoundingClientRect();
      return { page: document.documentElement.scrollWidth, lcd: lcd.width, lcdHeight: lcd.height };
    });
    check(widths.page <= kWidth, `the page is no wider than the window (${widths.page} px)`);
    check(Math.abs(widths.lcd / widths.lcdHeight - 544 / 272) < 0.02,
      `the canvas keeps the glass's proportions (${widths.lcd} x ${widths.lcdHeight})`);
    // Headless Chromium may not ask for an icon at all; a window would, for /favicon.ico.
    check(await page.$eval('link[rel~="icon"]', (link) => link.href.startsWith('data:')).catch(() => false),
      'the page declares its icon inline');
    check(failed.length === 0, `no request of the page failed${failed.length ? `: ${failed.join(', ')}` : ''}`);
  } finally {
    run.end();
    await browser.closeAndForget();
  }
}

await main();
