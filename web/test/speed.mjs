// The codec's speed in the page, in the system's chromium:
//
//   node web/test/speed.mjs PAGE.html PLAIN.bin IMAGE.bin
//
// prints {"pack": ms, "unpack": ms, "packMedian": ms, "unpackMedian": ms,
// "scan": ms} as JSON: per call, the best and the median of seven batches of
// greedy packs and of unpacks of PLAIN (at most 65535 bytes), timed in the
// page's worker, and (when IMAGE is given) the best of two scans of IMAGE as
// the page does them (opened with the file picker, read in pieces, scanned
// in a worker), from the page's own clock. scripts/test-web.sh sets them beside the native
// library's times of the same run.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { launchOptions } from './browser.mjs';

const [pagePath, plainPath, imagePath] = process.argv.slice(2);
if (!plainPath) {
  console.error('usage: node web/test/speed.mjs PAGE.html PLAIN.bin [IMAGE.bin]');
  process.exit(2);
}
const profile = mkdtempSync(join(tmpdir(), 'vokt-speed-'));
const browser = await puppeteer.launch(launchOptions(profile));
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(resolve(pagePath)).href);
  await page.waitForSelector('body[data-state=ready]', { timeout: 30000 });
  const plain = readFileSync(plainPath).toString('base64');
  const time = () => page.evaluate((data) =>
    window.voktPage.time(Uint8Array.from(atob(data), (c) => c.charCodeAt(0)), 7), plain);
  // The first run warms the engine up (it compiles hot WebAssembly again,
  // optimised, as it runs); the second is measured.
  await time();
  const times = await time();

  const scans = [];
  const scanned = async (action) => {
    const before = await page.evaluate(() => Number(document.body.dataset.done || 0));
    await action();
    await page.waitForFunction((n) => Number(document.body.dataset.done || 0) > n &&
      document.body.dataset.state === 'scanned', { timeout: 300000 }, before);
    scans.push(Number(await page.evaluate(() => document.body.dataset.scanMs)));
  };
  if (imagePath) {
    await scanned(async () => (await page.$('#open')).uploadFile(resolve(imagePath)));
    await scanned(() => page.click('#rescan'));
  }
  console.log(JSON.stringify({ ...times, ...(imagePath ? { scan: Math.min(...scans) } : {}) }));
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
