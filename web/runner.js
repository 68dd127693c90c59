// runner.js: runs a pixdev run on the web device: the host module readies
// the image, then each program runs in a module instance of its own, the
// next one started on the same image when one execs it.
//
// Used by node (node/pixdev) and by the page (page.js). `factories` maps
// "host", "LAUNCHER" and "PIXVM" to the emscripten module factories.
'use strict';

const IMG_MEMSIZE = 0x100000;
const IMG_HWSIZE = 0x40000;
const IMG_SIZE = IMG_MEMSIZE + IMG_HWSIZE;
const PROGRAMS = { LAUNCHER: 'launcher', PIXVM: 'PIXVM' };

// The program a DOS path "X:\NAME.EXE" names (any case, .EXE optional), or null.
function programOf(path) {
  const m = /^[A-Za-z]:[\\/]+([^\\/]+)$/.exec(path);
  if (!m) return null;
  const name = m[1].toUpperCase().replace(/\.EXE$/, '');
  return PROGRAMS[name] ? name : null;
}

// One module instance's hooks over the image bytes `image`: the instance
// copies the image in as it opens it, and `out()` copies it back.
function imageHooks(image, name) {
  const at = { mem: 0, hw: 0, mod: null };
  return {
    at,
    pixProgram: name,
    pixImageIn(mem, hw) {
      at.mem = mem;
      at.hw = hw;
      at.mod.HEAPU8.set(image.subarray(0, IMG_MEMSIZE), mem);
      at.mod.HEAPU8.set(image.subarray(IMG_MEMSIZE), hw);
      return 0;
    },
    out() {
      if (!at.mem) return;
      const heap = at.mod.HEAPU8;
      image.set(heap.subarray(at.mem, at.mem + IMG_MEMSIZE), 0);
      image.set(heap.subarray(at.hw, at.hw + IMG_HWSIZE), IMG_MEMSIZE);
    },
  };
}

// Instantiates factory with the hooks and io; resolves to the module.
async function instantiate(factory, hooks, io, extra) {
  const mod = await factory(Object.assign({
    print: io.print, printErr: io.printErr,
    quit(status, toThrow) { throw toThrow; },
    pixImageIn: hooks.pixImageIn, pixProgram: hooks.pixProgram,
  }, extra || {}));
  hooks.at.mod = mod;
  if (io.setup) io.setup(mod);
  return mod;
}

// Runs one program to its end: resolves to { status, exec } where exec is
// the next program's { path, args } when it execed one.
function runProgram(factory, image, argv0, args, io) {
  const name = programOf(argv0);
  const hooks = imageHooks(image, PROGRAMS[name] || name);
  let exec = null;
  return new Promise((resolve) => {
    let done = false;
    const end = (status) => {
      if (done) return;
      done = true;
      hooks.out();
      if (io.ended) io.ended(hooks.at.mod);
      resolve({ status, exec });
    };
    const extra = {
      thisProgram: argv0,
      pixFind: (path) => programOf(path) !== null,
      pixExec: (path, argv) => { exec = { path, args: argv.slice(1), argv0: argv[0] || path }; },
      onExit: (code) => end(code),
      onAbort: (what) => {
        io.printErr('pixdev: the program died of signal 6 (' + what + ')');
        end(134);
      },
    };
    instantiate(factory, hooks, io, extra).then((mod) => {
      if (io.started) io.started(mod, hooks.at);
      try {
        mod.callMain(args);
      } catch (e) {
        if (!(e && e.name === 'ExitStatus')) {
          io.printErr('pixdev: the program died of signal 6 (' + e + ')');
          end(134);
        }
      }
    });
  });
}

// Puts the strings of list into mod's memory as a C argv; returns its pointer.
function cArgv(mod, list) {
  const argv = mod._malloc(4 * (list.length + 1));
  list.forEach((s, i) => {
    const n = mod.lengthBytesUTF8(s) + 1;
    const p = mod._malloc(n);
    mod.stringToUTF8(s, p, n);
    mod.HEAPU32[(argv >> 2) + i] = p;
  });
  mod.HEAPU32[(argv >> 2) + list.length] = 0;
  return argv;
}

// A whole run: args are those of `pixdev run` (without "run"). getImage()
// resolves, once the options have been read, to { image, fresh } (the
// device image, IMG_SIZE bytes, changed in place; fresh when it is to be
// made factory-fresh first) or to an exit status after a message. io:
// print/printErr (text lines), and optional setup(mod) before a module runs
// (the page: its files), started(mod, at) and ended(mod) around each
// program. Resolves to the run's exit status.
async function runDevice(factories, args, getImage, io) {
  const host = await instantiate(factories.host, { at: {}, pixImageIn: () => -1 }, io);
  if (io.host) io.host(host);
  const argv = cArgv(host, ['run'].concat(args));
  const parsed = host._pixweb_parse(args.length + 1, argv);
  if (parsed !== 0) return parsed;
  const got = await getImage();
  if (typeof got === 'number') return got;
  const image = got.image;
  const hostHooks = imageHooks(image, 'pixdev');
  hostHooks.at.mod = host;
  host.pixImageIn = hostHooks.pixImageIn;
  const rc = host._pixweb_prepare(got.fresh ? 1 : 0);
  if (rc !== -1) return rc;
  hostHooks.out();
  let argv0 = host.UTF8ToString(host._pixweb_argv0());
  const arg1 = host.UTF8ToString(host._pixweb_arg1());
  let progArgs = arg1 ? [arg1] : [];
  let status;
  for (;;) {
    const name = programOf(argv0);
    const r = await runProgram(factories[name], image, argv0, progArgs, io);
    status = r.status;
    if (!r.exec || status !== 0) break;
    argv0 = r.exec.argv0;
    progArgs = r.exec.args;
  }
  const heap = host.HEAPU8;
  heap.set(image.subarray(0, IMG_MEMSIZE), hostHooks.at.mem);
  heap.set(image.subarray(IMG_MEMSIZE), hostHooks.at.hw);
  const end = host._pixweb_finish(status);
  hostHooks.out();
  return end;
}

const pixrunner = { runDevice, programOf, IMG_SIZE, IMG_MEMSIZE, IMG_HWSIZE };
if (typeof module === 'object' && module.exports) module.exports = pixrunner;
else globalThis.pixrunner = pixrunner;
