// browser.js NATIVEBIN SITE OUTDIR: the web device in Debian's chromium,
// driven by playwright-core, against the site served on 127.0.0.1: the
// launcher's prompt, the title after "1" (the native device's snapshot of
// it, dot for dot), a game played (Tab's pace, pause and step, F1), a
// script typed into the editor and one with an error, a file opened, a
// shared link's script and the page's own link, the image kept between
// visits and reset, an on-screen key, and an exported HTML file opened
// from file://.
// Screenshots go to OUTDIR. Exit 77 (skipped) without chromium or
// playwright-core.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');

const [native, site, outdir] = process.argv.slice(2).map((p) => path.resolve(p));
const root = path.resolve(__dirname, '..', '..');
let chromium;
try {
  ({ chromium } = require(path.join(root, 'web/browser/node_modules/playwright-core')));
} catch (e) {
  console.log('skipped: playwright-core is not installed (./pix web --build installs it)');
  process.exit(77);
}
const browserPath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!browserPath) {
  console.log('skipped: no chromium');
  process.exit(77);
}
const { serve } = require(path.join(root, 'web/serve.js'));

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pixbrowser.'));
fs.mkdirSync(outdir, { recursive: true });
let failed = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed = 1;
}

// Polls fn in the page until it is true or ms have passed.
async function until(page, fn, arg, ms) {
  try {
    await page.waitForFunction(fn, arg, { timeout: ms, polling: 100 });
    return true;
  } catch (e) {
    return false;
  }
}

async function hold(page, key, ms) {
  await page.keyboard.down(key);
  await page.waitForTimeout(ms);
  await page.keyboard.up(key);
}

// The native device's title screen: 1 pressed at once, a snapshot at 8 s.
function nativeTitle() {
  const keys = path.join(tmp, 'title.keys');
  fs.writeFileSync(keys, '0 down 1\n300 up 1\n');
  const png = path.join(tmp, 'title.png');
  try {
    execFileSync(path.join(native, 'pixdev'), ['run', '--headless', '--image', path.join(tmp, 'n.img'),
      '--keys', keys, '--snap', `8000:${png}`, '--until', '8001', 'launcher'], { stdio: 'ignore' });
  } catch (e) { /* ends at --until: status 124 */ }
  return fs.readFileSync(png).toString('base64');
}

// The panel's dots as a PNG (grey, 128 x 64) decodes to in the page.
async function decodeIn(page, b64) {
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 128;
    c.height = 64;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, 128, 64).data;
    const out = [];
    for (let i = 0; i < d.length; i += 4) out.push(d[i]);
    return out;
  }, b64);
}

async function main() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  let port;
  const server = await new Promise((resolve) => {
    const s = serve(site, 0, (srv, p) => { port = p; resolve(srv); });
    return s;
  });
  const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: browserPath, args, headless: true, viewport: { width: 1280, height: 720 },
  });
  try {
    const page = await context.newPage();
    const url = `http://127.0.0.1:${port}/`;
    await page.goto(url);
    const out = (text) => until(page, (t) => document.getElementById('out').textContent.includes(t),
      text, 20000);

    check(await out('2->deja charge'), 'the launcher prompt shows');
    await page.screenshot({ path: path.join(outdir, '1-launcher.png') });

    const title = await decodeIn(page, nativeTitle());
    await hold(page, '1', 300);
    const same = await until(page, (want) => {
      const now = globalThis.pixPanel();
      return now.every((v, i) => v === want[i]);
    }, title, 30000);
    check(same, '1 installs the game and its title is the native one, dot for dot');
    await page.screenshot({ path: path.join(outdir, '2-title.png') });

    await hold(page, 'Enter', 200);
    await page.waitForTimeout(3000);
    const before = await page.evaluate(() => globalThis.pixPanel());
    await hold(page, 'ArrowRight', 600);
    await hold(page, 'ArrowUp', 400);
    await hold(page, 'Enter', 150);
    await page.waitForTimeout(300);
    const after = await page.evaluate(() => globalThis.pixPanel());
    check(before.some((v, i) => v !== after[i]), 'the game plays: the crosshair moved and a shot was fired');
    await page.screenshot({ path: path.join(outdir, '3-game.png') });
    const d0 = await page.evaluate(() => globalThis.pixDeviceTime());
    const w0 = Date.now();
    await hold(page, 'Tab', 2000);
    const d1 = await page.evaluate(() => globalThis.pixDeviceTime());
    const pace = (d1 - d0) / (Date.now() - w0);
    check(pace > 2.5, `Tab held runs the device fast (${pace.toFixed(2)} device s a wall s)`);
    await hold(page, 'p', 100);
    await page.waitForTimeout(200);
    const p0 = await page.evaluate(() => globalThis.pixDeviceTime());
    await page.waitForTimeout(1000);
    const p1 = await page.evaluate(() => globalThis.pixDeviceTime());
    await hold(page, 'n', 100);
    await page.waitForTimeout(500);
    const p2 = await page.evaluate(() => globalThis.pixDeviceTime());
    check(p1 === p0 && p2 > p1 && p2 - p1 <= 32,
      `P pauses the device and N runs one tick (${p0}, ${p1}, ${p2} ms)`);
    await hold(page, 'p', 100);
    await hold(page, 'F1', 300);
    check(await until(page, () => document.getElementById('status').textContent.includes('ended'),
      null, 20000), 'F1 ends the game');

    await page.fill('#src', 'g.print("typed in the page\\n")\ng.wait(10)\n');
    await page.click('#run');
    check(await out('typed in the page'), 'a script typed into the editor runs');
    await page.screenshot({ path: path.join(outdir, '4-editor.png') });

    await page.fill('#src', 'g.print(1 +)\n');
    await page.click('#run');
    check(await out('script.lua:1:'), "a script's syntax error names its file and line");

    const opened = path.join(tmp, 'opened.lua');
    fs.writeFileSync(opened, 'g.print("from an opened file\\n")\ng.wait(10)\n');
    await page.setInputFiles('#file', opened);
    check(await out('from an opened file'), 'a .lua file opened with the picker runs');

    const link = zlib.deflateRawSync(Buffer.from('g.print("from a link\\n")\ng.wait(10)\n'))
      .toString('base64url');
    const linked = await context.newPage();
    await linked.goto(`${url}#v1:${link}`);
    check(await until(linked, () => document.getElementById('out').textContent.includes('from a link'),
      null, 20000), "a shared link runs its script");
    await linked.screenshot({ path: path.join(outdir, '5-link.png') });

    // The page's own link: Share link puts the script in the address.
    await page.fill('#src', 'g.print("shared from the page\\n")\ng.wait(10)\n');
    await page.click('#share');
    await until(page, () => location.hash.startsWith('#v1:'), null, 5000);
    const own = await page.evaluate(() => location.href);
    const ownPage = await context.newPage();
    await ownPage.goto(own);
    check(await until(ownPage, () => document.getElementById('out').textContent
      .includes('shared from the page'), null, 20000), "the page's Share link runs for its reader");
    await ownPage.close();

    // The image is kept between visits: 2 plays the copy installed above;
    // after "Reset image" there is none.
    const again = await context.newPage();
    await again.goto(url);
    await until(again, () => document.getElementById('out').textContent.includes('deja charge'),
      null, 20000);
    await hold(again, '2', 300);
    check(await until(again, (want) => globalThis.pixPanel().every((v, i) => v === want[i]), title,
      30000), 'a later visit keeps the image: 2 plays the installed game');
    await again.click('#reset');
    await until(again, () => document.getElementById('out').textContent.includes('factory-fresh'),
      null, 20000);
    await again.waitForTimeout(1000);
    await hold(again, '2', 300);
    check(await until(again, () => document.getElementById('out').textContent.includes('lua not found'),
      null, 20000), 'Reset image makes it factory-fresh: 2 finds no game');
    await again.click('#launcher');
    await until(again, () => document.getElementById('status').textContent.includes('LAUNCHER'),
      null, 10000);
    await again.evaluate(() => { document.getElementById('out').textContent = ''; });
    await again.hover('#keys button[data-key="1"]');
    await again.mouse.down();
    await again.waitForTimeout(300);
    await again.mouse.up();
    check(await until(again, () => document.getElementById('out').textContent.includes('chargement'),
      null, 20000), 'the on-screen 1 installs the game');

    const exported = path.join(tmp, 'hello.html');
    let made = false;
    try {
      fs.writeFileSync(path.join(tmp, 'hello.lua'), 'g.print("exported and offline\\n")\ng.wait(10)\n');
      execFileSync(path.join(native, 'pixdev'), ['export', path.join(tmp, 'hello.lua'), '-o', exported],
        { stdio: 'inherit' });
      made = true;
    } catch (e) { made = false; }
    check(made, 'pixdev export writes one HTML file');
    if (made) {
      const offline = await context.newPage();
      await offline.goto('file://' + exported);
      check(await until(offline, () => document.getElementById('out').textContent
        .includes('exported and offline'), null, 20000), 'the exported HTML plays from file://');
      await offline.screenshot({ path: path.join(outdir, '6-export.png') });
    }
  } finally {
    await context.close();
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().then(() => process.exit(failed), (e) => {
  console.log('FAIL', e && e.stack ? e.stack : e);
  process.exit(1);
});
