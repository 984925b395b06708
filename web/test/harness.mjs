// What the page's tests share: the system's chromium with the built page
// open from file://, quorvane run in the same work folder (so that it names
// files as the page does, by their names alone), and the steps a user takes,
// each waiting on a state the page sets (<body data-state>, data-done),
// never on a time.
//
//   const h = await openPage({ width: 1000, height: 900 });  ...  await h.close();
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { launchOptions } from './browser.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const pagePath = resolve(root, process.env.VOKT_PAGE ?? 'build-wasm/web/vokt.html');
export const quorvane = resolve(root, process.env.VOKT_QUORVANE ?? 'build/quorvane');

export async function openPage({ width = 1000, height = 900 } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'vokt-web-'));
  const downloads = join(work, 'downloads');
  copyFileSync(resolve(root, 'samples/marrowfen.bin'), join(work, 'marrowfen.bin'));
  const browser = await puppeteer.launch(launchOptions(join(work, 'profile')));
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // Every question the page asks (confirm, beforeunload) is kept in
  // h.dialogs and answered as h.answer says: 'accept' or 'dismiss'.
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    if (h.answer === 'accept') d.accept(); else d.dismiss();
  });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForSelector('body[data-state=ready]', { timeout: 30000 });

  const h = {
    work, browser, page, errors, session, dialogs, answer: 'dismiss',
    path: (name) => join(work, name),
    // quorvane in the work folder: { status, stdout (bytes), stderr (text) }.
    run(...args) {
      const r = spawnSync(quorvane, args, { cwd: work, encoding: 'buffer' });
      return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
    },
    done: () => page.evaluate(() => Number(document.body.dataset.done || 0)),
    // Runs `action` and waits until the page has finished `jobs` more jobs.
    async andWait(action, jobs = 1) {
      const before = await h.done();
      await action();
      await page.waitForFunction((n) => Number(document.body.dataset.done || 0) >= n, { timeout: 60000 }, before + jobs);
    },
    text: (selector) => page.$eval(selector, (e) => e.textContent),
    state: () => page.evaluate(() => document.body.dataset.state),
    // Opens a file of the work folder as the image, through the button.
    async openImage(name) {
      await h.andWait(async () => (await page.$('#open')).uploadFile(join(work, name)));
    },
    // Puts a file of the work folder in at the stream shown.
    async insert(name) {
      await h.andWait(async () => (await page.$('#edited')).uploadFile(join(work, name)));
    },
    // Types `text` into a field, replacing what it held.
    async fill(selector, text) {
      await page.$eval(selector, (e) => { e.value = ''; });
      if (text !== '') await page.type(selector, text);
    },
    // Clicks a download button and returns the bytes the browser saved.
    async downloadBy(selector) {
      const saved = new Promise((resolveSaved, reject) => {
        let name = null;
        const begin = (e) => { name = e.suggestedFilename; };
        const progress = (e) => {
          if (e.state === 'completed') {
            session.off('Browser.downloadWillBegin', begin);
            session.off('Browser.downloadProgress', progress);
            resolveSaved(name);
          } else if (e.state === 'canceled') {
            reject(new Error(`the download from ${selector} was cancelled`));
          }
        };
        session.on('Browser.downloadWillBegin', begin);
        session.on('Browser.downloadProgress', progress);
      });
      await page.click(selector);
      const name = await saved;
      return { name, bytes: readFileSync(join(downloads, name)) };
    },
    // Drops files ([name, bytes] pairs) on an element as a user's drag and drop does.
    async dropFiles(selector, files) {
      await page.evaluate((sel, list) => {
        const transfer = new DataTransfer();
        for (const [fileName, data] of list) {
          transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], fileName));
        }
        const target = document.querySelector(sel);
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        }
      }, selector, files.map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
    },
    async close() {
      await browser.close();
      rmSync(work, { recursive: true, force: true });
    },
  };
  return h;
}

// The sample's script (the stream at 0x2000) with one phrase changed: a
// shorter stream than the original's 378 bytes.
export const SCRIPT_AT = 0x2000;
export function editedScript(h) {
  return h.run('unpack', 'marrowfen.bin', '0x2000', '-o', '-').stdout.toString().replaceAll('lanterns went out', 'lamps went out');
}
