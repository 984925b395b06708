// The page's text editor in a real browser, against quorvane text and
// quorvane insert of the same tree: on the text sample, the strings the page
// lists are quorvane text dump's script, a refused edit names its line and
// column as quorvane text encode does, and an edited string put back gives
// the image quorvane text encode --into and quorvane insert give, byte for
// byte.
//
//   VOKT_PAGE=build-wasm/web/vokt.html VOKT_QUORVANE=build/quorvane node --test web/test/text.test.mjs
//
// Each step waits for the state the page sets: <body data-state> and
// data-done for the page, data-text for the editor.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { launchOptions } from './browser.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pagePath = resolve(root, process.env.VOKT_PAGE ?? 'build-wasm/web/vokt.html');
const quorvane = resolve(root, process.env.VOKT_QUORVANE ?? 'build/quorvane');
const IMAGE = 'marrowfen-text.bin';
const TABLE = 'marrowfen.tbl';

const work = mkdtempSync(join(tmpdir(), 'vokt-web-text-'));
const downloads = join(work, 'downloads');
let browser;
let page;
let session;

function run(...args) {
  const r = spawnSync(quorvane, args, { cwd: work, encoding: 'buffer' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}
const done = () => page.evaluate(() => Number(document.body.dataset.done || 0));
async function andWait(action, jobs = 1) {
  const before = await done();
  await action();
  await page.waitForFunction((n) => Number(document.body.dataset.done || 0) >= n, { timeout: 60000 }, before + jobs);
}
// Clicks a button of the editor and waits until the editor reaches one of
// `states` (data-text), which it is cleared of first.
async function editorStep(selector, states) {
  await page.evaluate(() => { document.body.dataset.text = 'waiting'; });
  await page.click(selector);
  await page.waitForFunction((s) => s.includes(document.body.dataset.text), { timeout: 60000 }, states);
  return page.evaluate(() => document.body.dataset.text);
}
const message = () => page.$eval('#text-message', (e) => e.textContent);
// The script as the editor's boxes hold it, and one box set to new text.
const listedScript = () => page.evaluate(() => document.querySelector('#text-head').textContent +
  [...document.querySelectorAll('#text-strings textarea')].map((t) => t.value).join(''));
// Edits the text of string n, not its comment lines: the last place of `from`.
async function editString(n, from, to) {
  await page.$eval(`#text-string-${n}`, (box, a, b) => {
    const at = box.value.lastIndexOf(a);
    if (at < 0) throw new Error(`string box ${box.id} has no "${a}"`);
    box.value = box.value.slice(0, at) + b + box.value.slice(at + a.length);
    box.dispatchEvent(new Event('input', { bubbles: true }));
  }, from, to);
}
async function downloadBy(selector) {
  const saved = new Promise((resolveSaved) => {
    let name = null;
    const begin = (e) => { name = e.suggestedFilename; };
    const progress = (e) => {
      if (e.state !== 'completed') return;
      session.off('Browser.downloadWillBegin', begin);
      session.off('Browser.downloadProgress', progress);
      resolveSaved(name);
    };
    session.on('Browser.downloadWillBegin', begin);
    session.on('Browser.downloadProgress', progress);
  });
  await page.click(selector);
  const name = await saved;
  return { name, bytes: readFileSync(join(downloads, name)) };
}

before(async () => {
  for (const f of [IMAGE, TABLE]) copyFileSync(resolve(root, 'samples', f), join(work, f));
  browser = await puppeteer.launch(launchOptions(join(work, 'profile')));
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 900 });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForSelector('body[data-state=ready]', { timeout: 30000 });
  await andWait(async () => (await page.$('#open')).uploadFile(join(work, IMAGE)));
  await andWait(async () => {
    await page.type('#offset', '1000');
    await page.click('#offset-form button[type=submit]');
  });
  await andWait(async () => (await page.$('#text-table')).uploadFile(join(work, TABLE)));
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

const dumped = () => run('text', 'dump', IMAGE, '0x1000', '--table', TABLE, '--pointers', '0,8,le16').stdout.toString();

test('with a table and a pointer table, the stream\'s strings are quorvane text dump\'s script', async () => {
  // Without the pointer table the block's start reads as a string of its own.
  assert.equal(await editorStep('#text-show', ['shown', 'refused']), 'shown', await message());
  assert.equal(await listedScript(), run('text', 'dump', IMAGE, '0x1000', '--table', TABLE).stdout.toString());
  await page.type('#text-count', '8');
  assert.equal(await editorStep('#text-show', ['shown', 'refused']), 'shown', await message());
  assert.equal(await page.$$eval('#text-strings textarea', (t) => t.length), 8);
  assert.equal(await listedScript(), dumped());
  assert.match(await message(), /^8 strings of the stream at 0x1000, read with "marrowfen\.tbl"\.$/);
  // The PO view: one box an entry, and together quorvane's catalogue.
  await page.select('#text-format', 'po');
  assert.equal(await editorStep('#text-show', ['shown', 'refused']), 'shown', await message());
  assert.equal(await page.$$eval('#text-strings textarea', (t) => t.length), 8);
  assert.equal(await listedScript(),
    run('text', 'dump', IMAGE, '0x1000', '--table', TABLE, '--pointers', '0,8,le16', '--format', 'po').stdout.toString());
  await page.select('#text-format', 'txt');
  assert.equal(await editorStep('#text-show', ['shown', 'refused']), 'shown', await message());
  assert.equal(await listedScript(), dumped());
});

test('text the table cannot encode is refused at quorvane\'s line and column, and nothing changes', async () => {
  await editString(1, 'Take the reed boat north.<end>', 'Take the reed boat ~north.<end>');
  writeFileSync(join(work, 'bad.txt'), await listedScript());
  const cli = run('text', 'encode', 'bad.txt', '--table', TABLE, '--pointers', '0,8,le16', '--into', IMAGE, '0x1000');
  assert.notEqual(cli.status, 0);
  const [, line, column, words] = cli.stderr.match(/bad\.txt:(\d+):(\d+): (.*)\n$/);
  assert.equal(await editorStep('#text-insert', ['inserted', 'refused']), 'refused');
  assert.equal(await message(),
    `Nothing was put back: line ${line}, column ${column} (#STRING 1 @0x003E, its line 3): ${words}`);
  // The box of the string is focused with the refused character selected.
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id,
    document.activeElement.value.slice(document.activeElement.selectionStart, document.activeElement.selectionEnd)]),
  ['text-string-1', '~']);
  assert.equal(await page.$eval('#download-image', (b) => b.disabled), true);
  await editString(1, '~north', 'north');
});

test('a string too long for the room is refused by the insert\'s fit rule', async () => {
  await editString(1, 'Take the reed boat north.<end>',
    'Take the reed boat north, past the drowned chapel, and do not look back, for the fen keeps what it is given.<end>');
  writeFileSync(join(work, 'long.txt'), await listedScript());
  assert.equal(run('text', 'encode', 'long.txt', '--table', TABLE, '--pointers', '0,8,le16', '--into', IMAGE, '0x1000',
    '-o', 'long.bin').status, 0);
  const cli = run('insert', IMAGE, '0x1000', 'long.bin');
  assert.notEqual(cli.status, 0);
  const figures = (words) => words.match(/is \d+ bytes, \d+ bytes over the room of \d+ bytes at 0x1000/)?.[0];
  assert.equal(await editorStep('#text-insert', ['inserted', 'refused']), 'refused');
  assert.match(await message(), /^The text is encoded \(\d+ bytes\), but not put back: /);
  assert.equal(figures(await message()), figures(cli.stderr));
  assert.ok(figures(cli.stderr));
  assert.equal(await page.$eval('#download-image', (b) => b.disabled), true);
});

test('an edited string put back gives quorvane text encode --into and quorvane insert\'s image, byte for byte', async () => {
  await editString(1,
    'Take the reed boat north, past the drowned chapel, and do not look back, for the fen keeps what it is given.<end>',
    'Take the boat west.<end>');
  const script = await listedScript();
  assert.equal(script, dumped().replace(/^Take the reed boat north\.<end>$/m, 'Take the boat west.<end>'));
  writeFileSync(join(work, 'edited.txt'), script);
  let cli = run('text', 'encode', 'edited.txt', '--table', TABLE, '--pointers', '0,8,le16', '--into', IMAGE, '0x1000',
    '-o', 'block.bin');
  assert.equal(cli.status, 0, cli.stderr);
  cli = run('insert', IMAGE, '0x1000', 'block.bin', '-o', 'expected.bin');
  assert.equal(cli.status, 0, cli.stderr);
  assert.equal(await editorStep('#text-insert', ['inserted', 'refused']), 'inserted', await message());
  const { bytes } = await downloadBy('#download-image');
  assert.ok(bytes.equals(readFileSync(join(work, 'expected.bin'))), 'the new image differs from quorvane\'s');
  assert.ok(!bytes.equals(readFileSync(join(work, IMAGE))));
  // The script downloads as listed.
  const saved = await downloadBy('#text-download');
  assert.equal(saved.name, 'marrowfen-text.1000.txt');
  assert.equal(saved.bytes.toString(), script);
  assert.deepEqual(page.errors, []);
});

test('strings typed and not put back stay when another stream is shown, and go back with their own', async () => {
  await editString(1, 'Take the boat west.<end>', 'Take the boat east.<end>');
  const typed = await listedScript();
  const showAt = (offset) => andWait(async () => {
    await page.$eval('#offset', (e) => { e.value = ''; });
    await page.type('#offset', offset);
    await page.click('#offset-form button[type=submit]');
  });
  await showAt('0');
  assert.equal(await listedScript(), typed);
  assert.equal(await page.$eval('#text-insert', (b) => b.disabled), true);
  assert.equal(await message(),
    'The strings edited for the stream at 0x1000 are kept, not put back: show that stream again to put them ' +
    'back, or download the script.');
  assert.equal(await page.$eval('#text-download', (b) => b.disabled), false);
  await showAt('1000');
  assert.equal(await listedScript(), typed);
  assert.equal(await page.$eval('#text-insert', (b) => b.disabled), false);
  assert.equal(await editorStep('#text-insert', ['inserted', 'refused']), 'inserted', await message());
  assert.match(await listedScript(), /^Take the boat east\.<end>$/m);
  assert.deepEqual(page.errors, []);
});
