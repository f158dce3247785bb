// What the browser tests and the screenshot script share: their expectations and skips,
// a tavlo-sim run with its web view, and Debian's Chromium, headless, driven by
// puppeteer-core (which brings no browser of its own).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// Nothing of the browser's own reaches the network: no updates, no sync, no QUIC probes.
const CHROMIUM_FLAGS = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// One expectation of a test: it stops the test when it does not hold, and says so when it
// does.
export function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

// A test that cannot run here (no Chromium, no puppeteer-core) skips with CTest's 77,
// unless TAVLO_NO_SKIP is set, as it is in CI: then it fails.
export function skip(why) {
  if (process.env.TAVLO_NO_SKIP) {
    console.error(`${why}, and TAVLO_NO_SKIP is set`);
    process.exit(1);
  }
  console.error(`${why}: skipped`);
  process.exit(77);
}

// TAVLO_CHROMIUM, or chromium on PATH; null when there is none.
export function findChromium() {
  const candidates = process.env.TAVLO_CHROMIUM
    ? [process.env.TAVLO_CHROMIUM]
    : (process.env.PATH || '').split(':').flatMap((dir) =>
        ['chromium', 'chromium-browser'].map((name) => path.join(dir, name)));
  return candidates.find((file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return fs.statSync(file).isFile();
    } catch {
      return false;
    }
  }) || null;
}

export async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    return null;
  }
}

// A browser of its own, with a new empty profile that goes with it.
export async function launchBrowser(puppeteer, executablePath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-chromium-'));
  const args = [...CHROMIUM_FLAGS, `--user-data-dir=${profile}`];
  // Chromium refuses to run as root with its sandbox.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath, ignoreDefaultArgs: true, pipe: true, args: [...args, 'about:blank'], timeout: 30000,
  });
  browser.closeAndForget = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Polls check() until it gives something other than false, null or undefined.
export async function waitUntil(check, what, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const result = await check();
    if (result !== false && result !== null && result !== undefined) return result;
    if (Date.now() > deadline) throw new Error(`waited ${limitMs / 1000} s in vain for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const INK = 0x232B20;  // the LCD's colours in tavlo-sim's pictures
const FIELD = 0xB4C89A;
const MARGIN = 2;      // glass pixels of field around the screen

// The glass as the canvas shows it: '#' and '.' rows, as tavlo-sim prints it, once every
// canvas pixel has been found to be of the colour of its glass pixel's square.
export function readCanvas(page) {
  return page.evaluate((ink, field, marginPixels) => {
    const canvas = document.getElementById('lcd');
    const scale = Number(document.getElementById('scale').value);
    const margin = marginPixels * scale;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const colour = (x, y) => {
      const i = 4 * (y * canvas.width + x);
      return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    };
    let stray = 0;
    for (let y = 0; y < canvas.height; ++y)
      for (let x = 0; x < canvas.width; ++x) {
        const inside = x >= margin && y >= margin && x < canvas.width - margin && y < canvas.height - margin;
        const expected = inside ? colour(margin + Math.floor((x - margin) / scale) * scale,
          margin + Math.floor((y - margin) / scale) * scale) : field;
        if (colour(x, y) !== expected || (expected !== ink && expected !== field)) ++stray;
      }
    let text = '';
    for (let y = 0; y < 64; ++y) {
      for (let x = 0; x < 132; ++x) text += colour(margin + x * scale, margin + y * scale) === ink ? '#' : '.';
      text += '\n';
    }
    return { number: Number(canvas.dataset.screen), text, stray, width: canvas.width, height: canvas.height };
  }, INK, FIELD, MARGIN);
}

// tavlo-sim with its web view on a free port, without a terminal: its standard output
// and error are collected as they come.
export class SimRun {
  constructor(sim, args) {
    this.output = '';
    this.errors = '';
    this.child = spawn(sim, ['--web', '127.0.0.1:0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (data) => { this.output += data; });
    this.child.stderr.on('data', (data) => { this.errors += data; });
    this.exit = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  async url() {
    const greeting = /the web view is at (http:\/\/\S+)/;
    return (await waitUntil(() => this.errors.match(greeting), 'the greeting of tavlo-sim'))[1];
  }

  // The screen that the run printed under this number, as text.
  async printedScreen(number) {
    const heading = `screen ${number} at `;
    return waitUntil(() => {
      const at = this.output.indexOf(heading);
      if (at < 0) return null;
      const rows = this.output.indexOf('\n', at) + 1;
      const text = this.output.substr(rows, 133 * 64);
      return text.length === 133 * 64 ? text : null;
    }, `screen ${number} on the output of tavlo-sim`);
  }

  lastPrintedNumber() {
    const numbers = [...this.output.matchAll(/^screen (\d+) at /gm)].map((m) => Number(m[1]));
    return numbers.length ? Math.max(...numbers) : 0;
  }

  end() {
    if (this.child.exitCode === null) this.child.kill('SIGTERM');
  }
}

// The page of a file in a folder (a report, a map), with everything that went wrong on
// it: console errors, failed requests or requests for anything outside the folder,
// pictures that did not load.
export async function openFilePage(browser, folder, name) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  page.on('request', (request) => {
    if (!request.url().startsWith(pathToFileURL(folder).href)) problems.push(`request elsewhere: ${request.url()}`);
  });
  await page.goto(pathToFileURL(path.join(folder, name)).href, { waitUntil: 'load' });
  const pictures = await page.$$eval('img', (all) => all.map((img) => ({
    src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0,
  })));
  for (const picture of pictures) if (!picture.loaded) problems.push(`picture not loaded: ${picture.src}`);
  return { page, problems, pictures };
}

// A test of files in the browser: body(browser, work) with a work folder of its own,
// removed after. The process ends with 0 when it passes, 1 when it fails, and 77 (or 1
// with TAVLO_NO_SKIP) where Chromium or puppeteer-core is missing.
export function runFileTest(prefix, body) {
  (async () => {
    const chromium = findChromium();
    if (!chromium) skip('no Chromium on this machine');
    const puppeteer = await loadPuppeteer();
    if (!puppeteer) skip('no puppeteer-core in tests/web/node_modules (npm ci)');
    const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    const browser = await launchBrowser(puppeteer, chromium);
    try {
      await body(browser, work);
    } finally {
      await browser.closeAndForget();
      fs.rmSync(work, { recursive: true, force: true });
    }
  })().then(() => process.exit(0), (error) => {
    console.error(error.stack || String(error));
    process.exit(1);
  });
}
