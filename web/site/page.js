// page.js: the web device's page: the launcher or a script run on the image
// kept in the browser, the panel drawn, the keys taken, scripts shared.
'use strict';

const pix = globalThis.pixrunner;

// The modules; an exported page carries their code in globalThis.pixWasm.
function factory(make, name) {
  const inlined = globalThis.pixWasm && globalThis.pixWasm[name];
  return (args) => make(inlined ? Object.assign(args, { wasmBinary: inlined }) : args);
}
const factories = {
  host: factory(pixHost, 'host'), LAUNCHER: factory(pixLauncher, 'launcher'),
  PIXVM: factory(pixPIXVM, 'PIXVM'),
};

// The window's key map: host key -> matrix row, column.
const KEYS = {
  '0': [1, 1], '1': [2, 1], '2': [2, 2], '3': [2, 3], '4': [3, 1], '5': [3, 2], '6': [3, 3],
  '7': [4, 1], '8': [4, 2], '9': [4, 3], validate: [1, 5], delete: [4, 4], cancel: [7, 4],
  left: [9, 1], right: [9, 4], up: [9, 2], down: [9, 3], quit: [10, 1],
};
const HOSTKEYS = {
  Enter: 'validate', Backspace: 'delete', Escape: 'cancel', ArrowLeft: 'left',
  ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down', F1: 'quit',
};
const HELP = [
  ['0 to 9', 'the digit keys'], ['Enter', 'validate'], ['Backspace', 'delete'],
  ['Escape', 'cancel'], ['arrows', 'the direction keys'], ['F1', 'quit key'],
  ['P', 'pause, and again to go on'], ['Tab (held)', 'the device runs 4 times as fast'], ['N', 'one tick at a time while paused'],
  ['S (or the button; F12 is the browser\'s)', 'screenshot as PNG'],
  ['R', 'the launcher again once the program has ended'],
  ['F (or the button; F11 is the browser\'s)', 'the panel full screen'],
  ['Ctrl+Enter (Ctrl+R is the browser\'s)', 'run the editor\'s script'],
  ['H', 'this help'],
];

const $ = (id) => document.getElementById(id);
const canvas = $('panel');
const ctx = canvas.getContext('2d');
const dots = document.createElement('canvas');
dots.width = 128;
dots.height = 64;
const dotctx = dots.getContext('2d');
const picture = dotctx.createImageData(128, 64);
const SCALE = 4;

let layout = null;      // offsets into the hardware page (host.cpp)
let current = null;     // the running program: { mod, at }
let running = null;     // the run under way: a promise of its status
const lum = new Uint8Array(128 * 64).fill(255);

function say(text) {
  const out = $('out');
  out.textContent += text + '\n';
  out.scrollTop = out.scrollHeight;
}

// ---- the image, kept in IndexedDB between visits --------------------------

function db() {
  return new Promise((resolve, reject) => {
    const r = indexedDB.open('pixdev', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('image');
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}
async function loadImage() {
  try {
    const d = await db();
    const got = await new Promise((resolve) => {
      const q = d.transaction('image').objectStore('image').get('device.img');
      q.onsuccess = () => resolve(q.result);
      q.onerror = () => resolve(undefined);
    });
    if (got && got.length === pix.IMG_SIZE) return { image: new Uint8Array(got), fresh: false };
  } catch (e) { /* no IndexedDB (a file:// page in some browsers): a fresh image */ }
  return { image: new Uint8Array(pix.IMG_SIZE), fresh: true };
}
async function saveImage(image) {
  try {
    const d = await db();
    d.transaction('image', 'readwrite').objectStore('image').put(image, 'device.img');
  } catch (e) { /* kept for this visit only */ }
}
async function resetImage() {
  await stop();
  try {
    const d = await db();
    d.transaction('image', 'readwrite').objectStore('image').delete('device.img');
  } catch (e) { /* nothing kept */ }
  say('the device image is factory-fresh');
  start(['launcher']);
}

// ---- runs -----------------------------------------------------------------

// Starts a run of `pixdev run ARGS` (file: { name, bytes } for a script).
async function start(args, file) {
  await stop();
  let image = null;
  $('status').textContent = 'running ' + args[args.length - 1];
  const io = {
    print: say, printErr: say,
    host(mod) {
      if (!layout) {
        const p = mod._malloc(32);
        mod._pixweb_layout(p);
        const at = Array.from(mod.HEAPU32.subarray(p >> 2, (p >> 2) + 8));
        layout = {
          keyrow: at[0], paused: at[1], step: at[2], blend: at[3], now: at[6], speed: at[7],
        };
      }
      if (file) mod.FS.writeFile(file.name, file.bytes);
    },
    started(mod, at) {
      current = { mod, at };
      $('status').textContent = 'running ' + mod.thisProgram;
    },
    ended() { grab(); current = null; },
  };
  running = pix.runDevice(factories, args, async () => {
    const got = await loadImage();
    image = got.image;
    return got;
  }, io).then(async (status) => {
    if (image) await saveImage(image);
    $('status').textContent = `ended with status ${status}` +
      (args[0] === 'launcher' ? '' : '; R runs the launcher');
    running = null;
    return status;
  });
  return running;
}

async function stop() {
  if (!running) return;
  if (current) current.mod._pixweb_stop();
  await running;
}

// ---- the panel --------------------------------------------------------------

function grab() {
  if (!current || !layout || !current.at.hw) return;
  const at = current.at.hw + layout.blend;
  lum.set(current.mod.HEAPU8.subarray(at, at + 128 * 64));
}

// What the panel shows now, luminance row by row (for the browser test).
globalThis.pixPanel = () => {
  grab();
  return Array.from(lum);
};

// The running program's device time in ms, or null (for the benchmark).
globalThis.pixDeviceTime = () => {
  if (!current || !layout || !current.at.hw) return null;
  const at = current.at.hw + layout.now;
  const h = current.mod.HEAPU32;
  return (h[at >> 2] + h[(at >> 2) + 1] * 4294967296) / 1e6;
};

// The window's LCD colours: deep olive ink on pale grey-green glass.
const DARK = [0x26, 0x30, 0x22], LIGHT = [0xC4, 0xCF, 0xA1];
function draw() {
  grab();
  const px = picture.data;
  for (let i = 0; i < 128 * 64; i++) {
    const l = lum[i];
    for (let c = 0; c < 3; c++) px[4 * i + c] = DARK[c] + Math.trunc((LIGHT[c] - DARK[c]) * l / 255);
    px[4 * i + 3] = 255;
  }
  dotctx.putImageData(picture, 0, 0);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(dots, 0, 0, 128 * SCALE, 64 * SCALE);
  requestAnimationFrame(draw);
}

// ---- keys -------------------------------------------------------------------

function setKey(name, down) {
  const k = KEYS[name];
  if (!k || !current || !layout || !current.at.hw) return;
  const heap = current.mod.HEAPU8;
  const at = current.at.hw + layout.keyrow + k[0];
  const bit = 1 << (7 - k[1]);
  heap[at] = down ? heap[at] | bit : heap[at] & ~bit;
}

function hwbyte(field, v) {
  if (!current || !layout || !current.at.hw) return undefined;
  const at = current.at.hw + layout[field];
  if (v !== undefined) current.mod.HEAPU8[at] = v;
  return current.mod.HEAPU8[at];
}

function screenshot() {
  canvas.toBlob((b) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(b);
    a.download = 'pixdev.png';
    a.click();
  });
}

function fullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if (canvas.requestFullscreen) canvas.requestFullscreen();
}

function help() {
  const h = $('help');
  h.style.display = h.style.display === 'block' ? 'none' : 'block';
  h.textContent = HELP.map(([k, what]) => `${k}: ${what}`).join('\n');
  h.style.whiteSpace = 'pre';
}

function pageKey(e, down) {
  if (e.target === $('src')) {
    if (down && e.ctrlKey && e.key === 'Enter') {
      e.preventDefault();
      runEditor();
    }
    return;
  }
  if (down && e.ctrlKey && (e.key === 'Enter' || e.key === 'r')) {
    e.preventDefault();
    runEditor();
    return;
  }
  if (e.key === 'Tab') {  // held: 4 times the device's pace, as in the window
    e.preventDefault();
    if (current && layout && current.at.hw) {
      current.mod.HEAPU32[(current.at.hw + layout.speed) >> 2] = down ? 4000 : 1000;
    }
    return;
  }
  const name = HOSTKEYS[e.key] || (/^[0-9]$/.test(e.key) ? e.key : null);
  if (name) {
    e.preventDefault();
    setKey(name, down);
    return;
  }
  if (!down || e.ctrlKey || e.altKey || e.metaKey) return;
  const k = e.key.toLowerCase();
  if (k === 'p') hwbyte('paused', hwbyte('paused') ? 0 : 1);
  else if (k === 'n' && hwbyte('paused')) hwbyte('step', 1);
  else if (k === 's') screenshot();
  else if (k === 'h') help();
  else if (k === 'f') fullscreen();
  else if (k === 'r' && !running) start(['launcher']);
  else return;
  e.preventDefault();
}

// ---- scripts: the editor, files, links ----------------------------------------

function runEditor() {
  const text = $('src').value;
  start(['script.lua'], { name: 'script.lua', bytes: new TextEncoder().encode(text) });
}

function runFile(name, bytes) {
  const safe = name.replace(/[^A-Za-z0-9_.-]/g, '_').replace(/^[.]+/, '') || 'script.lua';
  const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
  if (!bytes.includes(0) && safe.endsWith('.lua')) $('src').value = text;
  start([safe], { name: safe, bytes });
}

function b64url(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function unb64url(text) {
  const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(s, (c) => c.charCodeAt(0));
}
async function through(bytes, stream) {
  const out = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

// The link of the editor's script: #v1: and the source, deflate-raw, base64url.
async function shareLink() {
  const packed = await through(new TextEncoder().encode($('src').value),
    new CompressionStream('deflate-raw'));
  const url = location.href.replace(/#.*$/, '') + '#v1:' + b64url(packed);
  history.replaceState(null, '', url);
  try { await navigator.clipboard.writeText(url); say('link copied: ' + url); }
  catch (e) { say('link: ' + url); }
}

// A link's script, or null. It runs only inside the device: compiled by
// pixc's compiler and run by PIXVM, never as the page's own script.
async function linkScript() {
  const m = /^#v1:([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!m) return null;
  try {
    const text = new TextDecoder().decode(await through(unb64url(m[1]),
      new DecompressionStream('deflate-raw')));
    return text;
  } catch (e) {
    say('this link holds no script that can be read');
    return null;
  }
}

// ---- the page's wiring --------------------------------------------------------

function wire() {
  document.addEventListener('keydown', (e) => pageKey(e, true));
  document.addEventListener('keyup', (e) => pageKey(e, false));
  for (const b of document.querySelectorAll('#keys button')) {
    const k = b.dataset.key;
    b.addEventListener('pointerdown', (e) => { e.preventDefault(); setKey(k, true); });
    b.addEventListener('pointerup', () => setKey(k, false));
    b.addEventListener('pointerleave', () => setKey(k, false));
  }
  $('pause').onclick = () => hwbyte('paused', hwbyte('paused') ? 0 : 1);
  $('step').onclick = () => hwbyte('step', 1);
  $('shot').onclick = screenshot;
  $('launcher').onclick = () => start(['launcher']);
  $('reset').onclick = resetImage;
  $('helpbtn').onclick = help;
  $('full').onclick = fullscreen;
  $('run').onclick = runEditor;
  $('share').onclick = shareLink;
  $('open').onclick = () => $('file').click();
  $('file').onchange = async () => {
    const f = $('file').files[0];
    if (f) runFile(f.name, new Uint8Array(await f.arrayBuffer()));
  };
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    const f = e.dataTransfer.files[0];
    if (f) runFile(f.name, new Uint8Array(await f.arrayBuffer()));
  });
}

async function boot() {
  wire();
  requestAnimationFrame(draw);
  if (globalThis.pixScript) {  // an exported page: its script, as data
    runFile(globalThis.pixScript.name, globalThis.pixScript.bytes);
    return;
  }
  const shared = await linkScript();
  if (shared !== null) {
    $('src').value = shared;
    runEditor();
  } else {
    start(['launcher']);
  }
}

boot();
