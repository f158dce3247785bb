// The web view of tavlo-sim in a real browser. The page loads and shows the first
// screen; clicks on the keypad and keys of the keyboard type into the user form; the
// confirmation reaches the host; the canvas holds exactly the glass the run recorded,
// in the LCD's two colours; a second browser sees the same; the page saves the screen
// as PNG. Then it measures the time from a click to the new screen on the page, and
// records a session typed on the page (--record), which replays as a scenario.
//
//   node browser_test.mjs TAVLO_SIM TEST_HOST GOLDEN_DIR
//
// Exits 77 (skipped) where Chromium or puppeteer-core is missing, unless TAVLO_NO_SKIP
// is set, as it is in CI.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { check, findChromium, launchBrowser, loadPuppeteer, readCanvas, SimRun, skip, waitUntil } from './harness.mjs';

const [sim, host, goldenDir] = process.argv.slice(2);
const browsers = [];
const runs = [];
const pageErrors = [];

async function expectRecorded(run, page, what) {
  const shown = await readCanvas(page);
  check(shown.stray === 0, `${what}: every canvas pixel is ink or field of its square`);
  check(shown.text === await run.printedScreen(shown.number),
    `${what}: the canvas is screen ${shown.number} as the run recorded it`);
  return shown;
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

async function lamps(page, id) {
  return page.$$eval(`#${id} .lamp`, (all) => all.map((lamp) => (lamp.classList.contains('on') ? 1 : 0)).join(''));
}

async function savedPicture(browser, page, screenNumber) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-download-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  await page.click('#save');
  const file = path.join(folder, `tavlo-screen-${String(screenNumber).padStart(3, '0')}.png`);
  const png = await waitUntil(() => fs.existsSync(file) && fs.readFileSync(file), `the download ${file}`);
  fs.rmSync(folder, { recursive: true, force: true });
  return png;
}

async function formInTwoBrowsers(puppeteer, chromium) {
  const run = new SimRun(sim, ['--ascii', '--', host, 'lit-form']);
  runs.push(run);
  const url = await run.url();
  const first = await launchBrowser(puppeteer, chromium);
  browsers.push(first);
  const page = await openPage(first, url);

  const golden = fs.readFileSync(path.join(goldenDir, 'user_form.txt'), 'utf8');
  await waitUntil(async () => (await readCanvas(page)).text === golden, 'the empty form on the canvas');
  check(true, 'the page shows the first screen: the empty form');
  await expectRecorded(run, page, 'the first screen');
  await waitUntil(async () => (await lamps(page, 'backlight')) === '1', 'the lights');
  check(await lamps(page, 'led') === '10100000' && await lamps(page, 'ext-led') === '00001100',
    'the LED and extension-LED lamps show 0x5 and 0x30');
  check(await page.$eval('#led-word', (e) => e.textContent) === '00000005', 'the LED word');

  const second = await launchBrowser(puppeteer, chromium);
  browsers.push(second);
  const otherPage = await openPage(second, url);
  await waitUntil(() => otherPage.$eval('#lcd', (c) => Number(c.dataset.screen) > 0), 'a screen in the second browser');

  // "ad" in the abc mode by clicks, then the password "78" in the 123 mode by keyboard.
  // Focus moves: each click makes a new screen (or its first comes from a cursor blink).
  const moves = await clickTimes(page, ['down', 'up', 'down', 'up', 'down', 'up', 'down', 'up']);
  console.log(`measured: click to new screen on the page, the user form, ${summary(moves)}`);

  const before = (await readCanvas(page)).number;
  for (const key of ['2', '3', 'down', 'mode']) await page.click(`.keypad button[data-key="${key}"]`);
  await page.keyboard.press('7');
  await page.keyboard.press('8');
  await waitUntil(async () => (await readCanvas(page)).number > before, 'a screen after the typing');
  await expectRecorded(run, page, 'the form being typed');
  await page.keyboard.press('Enter');
  await waitUntil(() => run.output.includes('form: 1 user "ad" password "78"\n'), 'the host\'s result');
  check(true, 'clicks and keys typed the form; the host printed: form: 1 user "ad" password "78"');
  const end = await run.exit;
  check(end.code === 0, `tavlo-sim ended with status 0 (${JSON.stringify(end)})`);

  // Both browsers end on the last screen the run recorded: the notice of the user.
  const last = run.lastPrintedNumber();
  for (const [name, shown] of [['the first browser', page], ['the second browser', otherPage]]) {
    await waitUntil(() => shown.$eval('#state', (e) => e.textContent.includes('tavlo-sim has ended')), `the end in ${name}`);
    const canvas = await expectRecorded(run, shown, name);
    check(canvas.number === last, `${name} shows the run's last screen, ${last}`);
  }
  check(await otherPage.$eval('#log', (log) => log.textContent.includes('form: 1 user "ad" password "78"')),
    'the second browser\'s log has the host\'s line');

  const png = await savedPicture(first, page, last);
  check(png.subarray(1, 4).toString() === 'PNG' && png.readUInt32BE(16) === 132 * 4 + 16 &&
    png.readUInt32BE(20) === 64 * 4 + 16, 'the saved screen is a PNG of the canvas, 544 x 272');
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function summary(latencies) {
  const mean = latencies.reduce((a, b) => a + b, 0) / latencies.length;
  return `${latencies.length} clicks: median ${median(latencies).toFixed(1)} ms, ` +
    `mean ${mean.toFixed(1)} ms, min ${Math.min(...latencies).toFixed(1)} ms, ` +
    `max ${Math.max(...latencies).toFixed(1)} ms`;
}

// For each key: the time from its click to the next screen the canvas shows, taken by
// the page's own clock.
async function clickTimes(page, keys) {
  await page.evaluate(() => {
    window.latencies = [];
    window.clickedAt = null;
    if (window.probing) return;
    window.probing = true;
    document.addEventListener('click', () => { window.clickedAt = performance.now(); }, true);
    new MutationObserver(() => {
      if (window.clickedAt === null) return;
      window.latencies.push(performance.now() - window.clickedAt);
      window.clickedAt = null;
    }).observe(document.getElementById('lcd'), { attributes: true, attributeFilter: ['data-screen'] });
  });
  for (const key of keys) {
    const before = await page.$eval('#lcd', (c) => Number(c.dataset.screen));
    await page.click(`.keypad button[data-key="${key}"]`);
    await page.waitForFunction((n) => Number(document.getElementById('lcd').dataset.screen) > n, {}, before);
  }
  return page.evaluate(() => window.latencies);
}

// A host that shows the code of every key it polls, 10 ms apart: each click makes
// exactly one screen.
async function clickToScreen() {
  const run = new SimRun(sim, ['--', host, 'echo']);
  runs.push(run);
  const page = await openPage(browsers[0], await run.url());
  await waitUntil(() => page.$eval('#lcd', (c) => Number(c.dataset.screen) > 0), 'the echo host\'s first screen');
  // The first key waits for the start of the library's keypad reader (its first poll
  // sleeps half a second).
  await clickTimes(page, ['#']);
  const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '*', '#'];
  const latencies = await clickTimes(page, [...keys, ...keys]);
  await page.click('.keypad button[data-key="ok"]');
  await waitUntil(() => run.output.includes(`echo: ${latencies.length + 2} keys\n`), 'the echo host\'s count');
  check((await run.exit).code === 0, 'the echo host saw every key');
  console.log(`measured: click to new screen on the page, a host polling every 10 ms, ${summary(latencies)}`);
}

// The type steps of a recorded scenario, in order.
function typedSteps(scenario) {
  return [...scenario.matchAll(/^  - type: "(.*)"$/gm)].map((m) => m[1]);
}

// A session typed into the form by clicks and keys, recorded with --record, then replayed
// as a scenario.
async function recordedInTheBrowser() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-record-'));
  const file = path.join(folder, 'session.yaml');
  const run = new SimRun(sim, ['--record', file, '--record-secrets', '--', host, 'form']);
  runs.push(run);
  const page = await openPage(browsers[0], await run.url());
  const golden = fs.readFileSync(path.join(goldenDir, 'user_form.txt'), 'utf8');
  await waitUntil(async () => (await readCanvas(page)).text === golden, 'the empty form to record');
  // "adi" by clicks (three clicks of 4 in a row), then the password "78" by keys.
  for (const key of ['2', '3', '4', '4', '4', 'down', 'mode']) await page.click(`.keypad button[data-key="${key}"]`);
  await page.keyboard.press('7');
  await page.keyboard.press('8');
  await page.keyboard.press('Enter');
  const end = await run.exit;
  check(end.code === 0, `the recorded session ended with status 0 (${JSON.stringify(end)})`);
  const result = run.output.match(/^form: 1 user "(.*)" password "(.*)"$/m);
  check(result !== null, 'the host printed what the form returned');
  const scenario = fs.readFileSync(file, 'utf8');
  const typed = typedSteps(scenario);
  check(typed.length === 2 && typed[0] === result[1] && typed[1] === result[2],
    `each line's typing is one type step of what the host took: ${JSON.stringify(typed)}`);
  const replay = spawnSync(sim, ['--scenario', file, '--', host, 'form'], { encoding: 'utf8' });
  if (replay.status !== 0) console.error(`${scenario}${replay.stdout}`);
  check(replay.status === 0, 'the recorded scenario replays to status 0');
  fs.rmSync(folder, { recursive: true, force: true });
}

async function main() {
  const chromium = findChromium();
  if (!chromium) skip('no Chromium (apt-get install chromium, or set TAVLO_CHROMIUM)');
  const puppeteer = await loadPuppeteer();
  if (!puppeteer) skip('no puppeteer-core (npm ci in tests/web)');
  const started = Date.now();
  try {
    await formInTwoBrowsers(puppeteer, chromium);
    await clickToScreen();
    await recordedInTheBrowser();
    check(pageErrors.length === 0, `no errors in the page's script ${pageErrors.join('; ')}`);
  } catch (error) {
    console.error(error.stack || error);
    for (const run of runs) console.error(`--- tavlo-sim's errors:\n${run.errors}\n--- its output's end:\n${run.output.slice(-3000)}`);
    process.exitCode = 1;
  } finally {
    for (const run of runs) run.end();
    for (const browser of browsers) await browser.closeAndForget();
  }
  console.log(`${process.exitCode ? 'failed' : 'passed'} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

await main();
