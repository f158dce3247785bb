// The web view of a tavlo-sim run: the glass on a canvas, the lights and the log, kept
// up to date by the server's events; the keypad and the keyboard press keys by POST.
'use strict';

const LOG_KEPT = 200;

// The PC keys of the terminal view, by KeyboardEvent.key, as the words of a key script.
const PC_KEYS = {
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  Enter: 'ok', Backspace: 'back', Escape: 'cancel', Tab: 'mode', Delete: 'del',
};
for (const c of '0123456789*#') PC_KEYS[c] = c;

const canvas = document.getElementById('lcd');
const context = canvas.getContext('2d');
const scaleChoice = document.getElementById('scale');

// Replaced by the server's first event.
let panel = { width: 132, height: 64, margin: 2, ink: '#000000', field: '#FFFFFF' };
let pixels = new Uint8Array(132 * 64 / 8);
let screenNumber = 0;
let ended = false;

function ink(x, y) {
  const bit = x + panel.width * y;
  return (pixels[bit >> 3] >> (bit & 7)) & 1;
}

// Every glass pixel a square of whole canvas pixels in one of the two colours.
function draw() {
  const scale = Number(scaleChoice.value);
  const margin = panel.margin * scale;
  const width = panel.width * scale + 2 * margin;
  const height = panel.height * scale + 2 * margin;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  context.fillStyle = panel.field;
  context.fillRect(0, 0, width, height);
  context.fillStyle = panel.ink;
  for (let y = 0; y < panel.height; ++y)
    for (let x = 0; x < panel.width; ++x)
      if (ink(x, y)) context.fillRect(margin + x * scale, margin + y * scale, scale, scale);
  canvas.dataset.screen = String(screenNumber);
}

function showLights(id, word) {
  const lamps = document.getElementById(id);
  const bits = Number(lamps.dataset.bits);
  if (lamps.children.length !== bits) {
    lamps.replaceChildren();
    for (let bit = 0; bit < bits; ++bit) {
      const lamp = document.createElement('span');
      lamp.className = 'lamp';
      lamp.title = bits > 1 ? 'bit ' + bit : 'on when not 0';
      lamps.append(lamp);
    }
  }
  for (let bit = 0; bit < bits; ++bit) {
    const on = bits > 1 ? (word >>> bit) & 1 : word !== 0;
    lamps.children[bit].classList.toggle('on', Boolean(on));
  }
  document.getElementById(id + '-word').textContent = (word >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

// The log follows its newest line unless the reader has scrolled back.
const log = document.getElementById('log');
let followLog = true;
log.addEventListener('scroll', () => {
  followLog = log.scrollTop + log.clientHeight >= log.scrollHeight - 24;
});

function addLog(line) {
  const item = document.createElement('li');
  item.textContent = line;
  log.append(item);
  while (log.children.length > LOG_KEPT) log.firstElementChild.remove();
  if (followLog) log.scrollTop = log.scrollHeight;
}

function showState(text) {
  document.getElementById('state').textContent = text;
}

// The keys of this page go out one after the other, so that they reach the host in the
// order they were pressed.
let sending = Promise.resolve();
function press(word) {
  if (ended) return;
  sending = sending
    .then(() => fetch('/key', { method: 'POST', body: word }))
    .then((answer) => {
      if (!answer.ok) return answer.text().then((why) => addLog('tavlo-sim: ' + why.trim()));
    })
    .catch(() => {});
}

function flash(word) {
  const button = document.querySelector(`.keypad button[data-key="${CSS.escape(word)}"]`);
  if (!button) return;
  button.classList.add('pressed');
  setTimeout(() => button.classList.remove('pressed'), 120);
}

function savePng() {
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `tavlo-screen-${String(screenNumber).padStart(3, '0')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }, 'image/png');
}

function listen() {
  const events = new EventSource('/events');
  // Every connection, a reconnection too, starts with the panel and then the log lines
  // still kept: those shown already would otherwise come twice.
  events.addEventListener('panel', (e) => {
    panel = JSON.parse(e.data);
    log.replaceChildren();
    draw();
  });
  events.addEventListener('screen', (e) => {
    const screen = JSON.parse(e.data);
    for (let i = 0; i < pixels.length; ++i) pixels[i] = parseInt(screen.pixels.substr(2 * i, 2), 16);
    screenNumber = screen.number;
    draw();
  });
  events.addEventListener('lights', (e) => {
    const lights = JSON.parse(e.data);
    showLights('led', lights.led);
    showLights('ext-led', lights.ext_led);
    showLights('backlight', lights.backlight);
  });
  events.addEventListener('log', (e) => addLog(JSON.parse(e.data)));
  events.addEventListener('state', (e) => showState('host ' + JSON.parse(e.data)));
  events.addEventListener('end', () => {
    ended = true;
    events.close();
    showState(document.getElementById('state').textContent + ' \u2014 tavlo-sim has ended');
  });
  events.onerror = () => { if (!ended) showState('no connection to tavlo-sim, trying again\u2026'); };
}

function start() {
  const asked = new URLSearchParams(location.search).get('scale');
  if (asked && [...scaleChoice.options].some((o) => o.value === asked)) scaleChoice.value = asked;
  scaleChoice.addEventListener('change', draw);
  document.getElementById('save').addEventListener('click', savePng);
  for (const button of document.querySelectorAll('.keypad button'))
    button.addEventListener('click', () => { button.blur(); press(button.dataset.key); });
  document.addEventListener('keydown', (e) => {
    const word = PC_KEYS[e.key];
    if (!word || e.ctrlKey || e.altKey || e.metaKey || e.target === scaleChoice) return;
    e.preventDefault();
    flash(word);
    press(word);
  });
  for (const id of ['led', 'ext-led', 'backlight']) showLights(id, 0);
  draw();
  listen();
}

start();
