// pace.js SITE SECONDS: the game in Debian's chromium: device time against
// wall time (1.00 is the device's own pace) and the page's CPU share (the
// main thread's task time over wall time), over SECONDS of play.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const [site, seconds] = [path.resolve(process.argv[2]), Number(process.argv[3] || 20)];
let chromium;
try {
  ({ chromium } = require(path.join(root, 'web/browser/node_modules/playwright-core')));
} catch (e) {
  console.log('game in chromium: playwright-core is not installed');
  process.exit(0);
}
const { serve } = require(path.join(root, 'web/serve.js'));

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pixpace.'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  let port;
  const server = await new Promise((resolve) => serve(site, 0, (s, p) => { port = p; resolve(s); }));
  const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: '/usr/bin/chromium', args, headless: true,
  });
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => document.getElementById('out').textContent.includes('deja'));
    await page.keyboard.down('1');
    await page.waitForTimeout(300);
    await page.keyboard.up('1');
    await page.waitForTimeout(9000);
    await page.keyboard.down('Enter');
    await page.waitForTimeout(200);
    await page.keyboard.up('Enter');
    await page.waitForTimeout(1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const task = async () => (await cdp.send('Performance.getMetrics')).metrics
      .find((m) => m.name === 'TaskDuration').value;
    const d0 = await page.evaluate(() => globalThis.pixDeviceTime());
    const t0 = await task();
    const w0 = Date.now();
    await page.waitForTimeout(seconds * 1000);
    const d1 = await page.evaluate(() => globalThis.pixDeviceTime());
    const t1 = await task();
    const wall = (Date.now() - w0) / 1000;
    console.log(`${'game in chromium, device s a wall s'.padEnd(34)} ${((d1 - d0) / 1000 / wall).toFixed(2).padStart(10)}`);
    console.log(`${'game in chromium, page CPU share'.padEnd(34)} ${(100 * (t1 - t0) / wall).toFixed(1).padStart(9)}%`);
  } finally {
    await context.close();
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => { console.log('game in chromium:', e.message); });
