// The map of tavlo-sim --explore in a real browser: the example host's map opens from
// its files without a console error or a request to anything but the map's own files;
// every screen's picture loads; each box of the graph links to a screen's entry on the
// page, and the entries name the form, the login and a failure screen.
//
//   node explore_test.mjs TAVLO_SIM HOST
//
// With TAVLO_EXPLORE_SCREENSHOT set, the top of the page is written to that PNG file
// (docs/explore.png, scripts/report_screenshot.sh). Exits 77 (skipped) where Chromium or
// puppeteer-core is missing, unless TAVLO_NO_SKIP is set, as it is in CI.
import { spawnSync } from 'node:child_process';
import path from 'node:path';

import { check, openFilePage, runFileTest } from './harness.mjs';

const [sim, host] = process.argv.slice(2);

function makeMap(work) {
  const map = path.join(work, 'map');
  const run = spawnSync(sim, ['--explore', map, '--explore-depth', '1', '-j', '4', '--', host],
    { encoding: 'utf8', timeout: 100000 });
  check(run.status === 0, `tavlo-sim explored the example host (status ${run.status}) ${run.stderr}`);
  return map;
}

async function checkMap(browser, map) {
  const { page, problems, pictures } = await openFilePage(browser, map, 'index.html');
  check(problems.length === 0, `the map loads cleanly ${JSON.stringify(problems)}`);
  const entries = await page.$$eval('div.screen', (all) => all.map((entry) => ({
    id: entry.id, title: entry.querySelector('h3').textContent,
  })));
  check(entries.length > 10 && pictures.length === entries.length,
    `its ${pictures.length} pictures, one for each of the ${entries.length} screens, all load`);
  const shown = await page.$eval('div.screens', (screens) => screens.textContent);
  for (const text of ['User Settings', 'Logged in', 'Flash write failed:5'])
    check(shown.includes(text), `the map shows "${text}"`);
  const links = await page.$$eval('.graph svg a', (all) => all.map((link) =>
    link.getAttribute('href') || link.getAttributeNS('http://www.w3.org/1999/xlink', 'href')));
  const ids = new Set(entries.map((entry) => `index.html#${entry.id}`));
  check(links.length === entries.length && links.every((link) => ids.has(link)),
    `each of the graph's ${links.length} boxes links to a screen's entry`);
  if (process.env.TAVLO_EXPLORE_SCREENSHOT) {
    await page.setViewport({ width: 1300, height: 1250 });
    await page.screenshot({ path: process.env.TAVLO_EXPLORE_SCREENSHOT });
    console.log(`wrote ${process.env.TAVLO_EXPLORE_SCREENSHOT}`);
  }
  await page.close();
}

runFileTest('tavlo-explore-', async (browser, work) => {
  await checkMap(browser, makeMap(work));
});
