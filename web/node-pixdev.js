#!/usr/bin/env -S node --no-experimental-fetch
// pixdev (node): the web device run headless under node, for the same
// reports and output as the native `pixdev run --headless`.
'use strict';

const fs = require('fs');
const path = require('path');
const { runDevice, IMG_SIZE, IMG_MEMSIZE } = require('./runner.js');

const USAGE =
  'usage: pixdev run --headless [--image PATH] [--keys FILE] [--report FILE]\n' +
  '                  [--snap MS:FILE.png ...] [--until MS] [--no-wait]\n' +
  '                  [launcher | PIXVM | FILE.lua | CHUNKFILE]\n' +
  '\n' +
  'The web device (the same launcher, PIXVM and compiler, built for\n' +
  'WebAssembly) run under node in virtual time, as `pixdev run --headless`\n' +
  'runs the native one: the same options, reports, output and exit\n' +
  'statuses. Any other option is refused with status 2.\n';

const MAGIC = Buffer.from('PIXDEVHW');
const IMG_VERSION = 1;

function say(text) { fs.writeSync(2, text); }

// The image's path: --image, else PIXDEV_IMAGE, else the state folder's;
// a path the user named must be in a folder that is there. { path, made }
// (made: the default path, whose folders may be made) or an exit status.
function imagePath(args) {
  const i = args.indexOf('--image');
  const opt = i >= 0 ? args[i + 1] : undefined;
  const env = process.env.PIXDEV_IMAGE;
  let given;
  if (opt !== undefined) given = opt;
  else if (env) given = env;
  else if (process.env.XDG_STATE_HOME) given = process.env.XDG_STATE_HOME + '/pixdev/device.img';
  else if (process.env.HOME) given = process.env.HOME + '/.local/state/pixdev/device.img';
  else {
    say('pixdev: no path for the device image (use --image)\n');
    return 2;
  }
  const named = opt !== undefined || !!env;
  const slash = given.lastIndexOf('/');
  if (named && slash >= 0) {
    const dir = slash === 0 ? '/' : given.slice(0, slash);
    let ok = false;
    try { ok = fs.statSync(dir).isDirectory(); } catch (e) { ok = false; }
    if (!ok) {
      say(`pixdev: ${dir}: no such folder for the device image ${given} ` +
          `(${opt !== undefined ? '--image' : 'PIXDEV_IMAGE'}); nothing was made\n`);
      return 2;
    }
  }
  return { path: path.resolve(given), made: !named };
}

// The image at p, checked as the native device checks it: { image, fresh }
// or an exit status after a message.
function loadImage(p) {
  let buf;
  try {
    buf = fs.readFileSync(p);
  } catch (e) {
    if (e.code === 'ENOENT') return { image: new Uint8Array(IMG_SIZE), fresh: true };
    say(`pixdev: ${p}: ${e.message}\n`);
    return 2;
  }
  const keep = 'left as it is (pixdev reset --force puts a fresh image in its place)';
  if (buf.length !== IMG_SIZE) {
    say(`pixdev: ${p}: not a device image (${buf.length} bytes, an image has ${IMG_SIZE}); ${keep}\n`);
    return 2;
  }
  if (!buf.subarray(IMG_MEMSIZE, IMG_MEMSIZE + 8).equals(MAGIC)) {
    say(`pixdev: ${p}: not a device image (no hardware page); ${keep}\n`);
    return 2;
  }
  const version = buf.readUInt32LE(IMG_MEMSIZE + 8);
  if (version !== IMG_VERSION) {
    say(`pixdev: ${p}: device image of version ${version}, this device reads version ` +
        `${IMG_VERSION}; left as it is (pixdev reset makes a fresh one)\n`);
    return 2;
  }
  return { image: new Uint8Array(buf.buffer, buf.byteOffset, buf.length), fresh: false };
}

// Writes the image whole into a file beside p and renames it into place.
function saveImage(p, image, made) {
  if (made) fs.mkdirSync(path.dirname(p), { recursive: true });
  const tmp = `${p}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, image);
  fs.renameSync(tmp, p);
}

function factories() {
  return {
    host: require('./host.js'),
    LAUNCHER: require('./launcher.js'),
    PIXVM: require('./PIXVM.js'),
  };
}

async function main(argv) {
  if (argv[0] === '--help' || argv[0] === '-h') {
    process.stdout.write(USAGE);
    return 0;
  }
  if (argv[0] !== 'run') {
    say(`pixdev: the web device has only \`run --headless\`: '${argv[0] || ''}' (pixdev --help)\n`);
    return 2;
  }
  const args = argv.slice(1);
  if (!args.includes('--headless')) {
    say("pixdev run: under node the web device runs headless only: give --headless (pixdev --help)\n");
    return 2;
  }
  let where = null, image = null;
  const io = {
    print: (t) => fs.writeSync(1, t + '\n'),
    printErr: (t) => fs.writeSync(2, t + '\n'),
    // A program's end closes its streams, which under NODERAWFS are this
    // process's own: they stay open for the next program and for pixdev.
    setup: (mod) => { mod.FS.quit = () => {}; },
  };
  const status = await runDevice(factories(), args, async () => {
    where = imagePath(args);
    if (typeof where === 'number') return where;
    const got = loadImage(where.path);
    if (typeof got !== 'number') image = got.image;
    return got;
  }, io);
  if (image && where) saveImage(where.path, image, where.made);
  return status;
}

main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
}, (e) => {
  say(`pixdev: ${e && e.stack ? e.stack : e}\n`);
  process.exitCode = 1;
});
