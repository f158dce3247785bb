// The HTML report of tavlo-sim --report in a real browser: a passing and a failing
// scenario's pages open from the files, without a console error or a request to
// anything but the report's own files; every picture loads; the index marks the failing
// scenario, its page the failing step, with the expected and actual texts and the
// difference picture; the pages link to each other; host texts show as written.
//
//   node report_test.mjs TAVLO_SIM HOST PASSING_SCENARIO FAILING_SCENARIO_FOLDER
//
// Exits 77 (skipped) where Chromium or puppeteer-core is missing, unless TAVLO_NO_SKIP
// is set, as it is in CI.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { check, openFilePage, runFileTest } from './harness.mjs';

const [sim, host, passing, failingFolder] = process.argv.slice(2);
const FAILING_NAME = 'a scenario that fails <on purpose> & says why';

function makeReport(work) {
  const scenarios = path.join(work, 'scenarios');
  fs.cpSync(failingFolder, scenarios, { recursive: true });
  const report = path.join(work, 'report');
  const run = spawnSync(sim, ['--report', report, '--scenario', passing,
    '--scenario', path.join(scenarios, 'broken.yaml'), '--', host], { encoding: 'utf8', timeout: 100000 });
  check(run.status === 1, `tavlo-sim ran the two scenarios, one failing (status ${run.status})`);
  return report;
}

async function checkIndex(browser, report) {
  const { page, problems } = await openFilePage(browser, report, 'index.html');
  check(problems.length === 0, `the index loads cleanly ${JSON.stringify(problems)}`);
  const rows = await page.$$eval('tr[data-verdict]', (all) => all.map((row) => ({
    verdict: row.dataset.verdict, name: row.querySelector('a').textContent, href: row.querySelector('a').getAttribute('href'),
  })));
  check(rows.length === 2 && rows[0].verdict === 'passed' && rows[1].verdict === 'failed',
    'the index marks the passing and the failing scenario');
  check(rows[1].name === FAILING_NAME, 'the failing scenario\'s name shows as written');
  await Promise.all([page.waitForNavigation(), page.click(`a[href="${rows[1].href}"]`)]);
  check(page.url().endsWith('/scenario-2.html'), 'the index links to the failing scenario\'s page');
  await page.close();
}

async function checkFailingPage(browser, report) {
  const { page, problems, pictures } = await openFilePage(browser, report, 'scenario-2.html');
  check(problems.length === 0, `the failing scenario's page loads cleanly ${JSON.stringify(problems)}`);
  check(pictures.length >= 3 && pictures.some((p) => p.src.endsWith('-diff.png')),
    `its ${pictures.length} pictures all load, the difference picture among them`);
  check(await page.$eval('h1', (h) => h.textContent) === FAILING_NAME, 'its heading is the name as written');
  const steps = await page.$$eval('tr[data-verdict]', (all) => all.map((row) => ({
    verdict: row.dataset.verdict, text: row.textContent,
  })));
  check(steps.length === 2 && steps[0].verdict === 'passed' && steps[1].verdict === 'failed',
    'the first step is marked passed and the second failed');
  const details = await page.$eval('tr.details', (row) => row.textContent);
  check(steps[1].text.includes('FAILED') && details.includes('expected') &&
    details.includes('the screen differs from') && details.includes('golden/wrong_form.txt in 1 rows'),
  'the failed step shows what was expected and what was seen');
  const captions = await page.$$eval('figure figcaption span', (all) => all.map((span) => span.textContent));
  check(captions.length === 3 && captions[0] === 'golden' && captions[1] === 'actual' &&
    captions[2].startsWith('difference'), `the difference picture has its captions (${captions})`);
  // At 1280 px nothing lies past the window's right edge: every column's heading, the
  // Keys and the Log among them, and the difference picture.
  await page.setViewport({ width: 1280, height: 800 });
  const fit = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    right: Math.max(...[...document.querySelectorAll('th, figure img')].map((e) => e.getBoundingClientRect().right)),
  }));
  check(fit.page <= 1280 && fit.right <= 1280, `the page fits 1280 px (${fit.page} px wide, its right ${fit.right} px)`);
  if (process.env.TAVLO_REPORT_SCREENSHOT) {
    await page.setViewport({ width: 1280, height: 600 });
    await page.screenshot({ path: process.env.TAVLO_REPORT_SCREENSHOT, fullPage: true });
    console.log(`wrote ${process.env.TAVLO_REPORT_SCREENSHOT}`);
  }
  const colour = await page.$eval('tr[data-verdict="failed"]', (row) => getComputedStyle(row).backgroundColor);
  check(colour !== 'rgba(0, 0, 0, 0)', `the failed step's row stands out (${colour})`);
  await Promise.all([page.waitForNavigation(), page.click('nav a[href="scenario-1.html"]')]);
  const heading = await page.$eval('h1', (h) => h.textContent);
  check(heading !== FAILING_NAME, `its page links to the one before (${heading})`);
  await page.close();
}

async function checkPassingPage(browser, report) {
  const { page, problems, pictures } = await openFilePage(browser, report, 'scenario-1.html');
  check(problems.length === 0 && pictures.length > 0,
    `the passing scenario's page and its ${pictures.length} pictures load cleanly ${JSON.stringify(problems)}`);
  const verdicts = await page.$$eval('tr[data-verdict]', (all) => all.map((row) => row.dataset.verdict));
  check(verdicts.length > 0 && verdicts.every((v) => v === 'passed'), 'every step of it is marked passed');
  const keys = await page.$$eval('tr[data-verdict] td:nth-child(6)', (all) => all.map((cell) => cell.textContent));
  check(keys.some((text) => text.includes('cancel')), 'the keys that its steps pressed are shown');
  await page.close();
}

runFileTest('tavlo-report-', async (browser, work) => {
  const report = makeReport(work);
  await checkIndex(browser, report);
  await checkFailingPage(browser, report);
  await checkPassingPage(browser, report);
});
