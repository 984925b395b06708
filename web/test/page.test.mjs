// The web page in a real browser, against the quorvane program of the same
// tree: the system's chromium, driven by puppeteer-core, opens the built
// page from file:// and does the edit loop a user does, and every result is
// compared with what quorvane gives for the same files.
//
//   VOKT_PAGE=build-wasm/web/vokt.html VOKT_QUORVANE=build/quorvane node --test web/test/
//
// The page marks what it is doing in <body data-state> and counts finished
// jobs in data-done; each step waits for those, never for a time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openPage, pagePath, quorvane } from './harness.mjs';

let h;
let page;
let browser;
let work;
const run = (...args) => h.run(...args);
const andWait = (action, jobs) => h.andWait(action, jobs);
const downloadBy = (selector) => h.downloadBy(selector);
const dropFile = (selector, name, bytes) => h.dropFiles(selector, [[name, bytes]]);

before(async () => {
  h = await openPage();
  ({ page, browser, work } = h);
});

after(() => h?.close());

test('the page opens the sample and its table is quorvane scan\'s list', async () => {
  const input = await page.$('#open');
  await andWait(() => input.uploadFile(join(work, 'marrowfen.bin')));
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'scanned');
  const rows = await page.$$eval('#streams tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  const scan = JSON.parse(execFileSync(quorvane, ['scan', '--json', 'marrowfen.bin'], { cwd: work }));
  // The key columns first: offset, confidence, the sizes.
  const expected = scan.images[0].streams.map((s) => [
    '0x' + s.offset.toString(16).toUpperCase().padStart(4, '0'), s.confidence, String(s.unpacked_size),
    String(s.packed_size), s.ratio.toFixed(2), s.repacks]);
  assert.ok(expected.length > 0);
  assert.deepEqual(rows, expected);
  // The map marks each stream, and one stream is found in the status line.
  assert.equal(await page.$$eval('#map rect.stream', (r) => r.length), expected.length);
  assert.match(await page.$eval('#status', (e) => e.textContent), /^marrowfen\.bin: 1 stream found/);
});

test('picked with the keyboard, a stream is shown and its bytes are quorvane unpack\'s', async () => {
  await page.focus('#streams tbody tr');
  await andWait(() => page.keyboard.press('Enter'));
  assert.equal(await page.$eval('#stream-title', (e) => e.textContent), 'The stream at 0x2000');
  const facts = await page.$eval('#stream-facts', (e) => e.textContent);
  assert.match(facts, /Packed size378 bytes/);
  assert.match(facts, /Made by the greedy packeryes/);
  const { name, bytes } = await downloadBy('#download-unpacked');
  assert.equal(name, 'marrowfen.2000.bin');
  const expected = run('unpack', 'marrowfen.bin', '0x2000', '-o', '-');
  assert.equal(expected.status, 0, expected.stderr);
  assert.ok(bytes.equals(expected.stdout), 'the downloaded bytes differ from quorvane unpack\'s');
});

test('a typed hex offset shows that stream; a bad one is refused in words', async () => {
  await page.$eval('#offset', (e) => { e.value = ''; });
  await page.type('#offset', 'zz');
  await page.click('#offset-form button');
  assert.match(await page.$eval('#status', (e) => e.textContent), /"zz" is not a hexadecimal offset/);
  await page.$eval('#offset', (e) => { e.value = ''; });
  await page.type('#offset', '$2000');
  await andWait(() => page.click('#offset-form button'));
  assert.equal(await page.$eval('#stream-title', (e) => e.textContent), 'The stream at 0x2000');
});

test('a file too long for the room, dropped on the stream\'s mark on the map, gets quorvane insert\'s refusal', async () => {
  const plain = run('unpack', 'marrowfen.bin', '0x2000', '-o', '-').stdout.toString();
  let x = 7;
  const noise = Array.from({ length: 60 }, () => { x = (x * 1103515245 + 12345) % 2147483648; return 'abcdefghij '[x % 11]; });
  writeFileSync(join(work, 'too-long.txt'), plain + noise.join(''));
  const cli = run('insert', 'marrowfen.bin', '0x2000', 'too-long.txt', '--dry-run');
  assert.equal(cli.status, 1);
  // Two jobs: showing the stream dropped on, then the insert.
  await andWait(() => dropFile('#map rect.stream', 'too-long.txt', readFileSync(join(work, 'too-long.txt'))), 2);
  const message = await page.$eval('#insert-message', (e) => e.textContent);
  // The same words, but that the page names no command-line option.
  assert.doesNotMatch(message, /--/);
  assert.equal(`quorvane: insert: ${message}\n`, cli.stderr.toString().replace('--smallest gives', 'the smallest mode gives'));
  assert.equal(await page.$eval('#download-image', (b) => b.disabled), true, 'a refused insert made a new image');
});

test('an edited file goes in, and the downloaded image is quorvane insert -o\'s, byte for byte', async () => {
  const plain = run('unpack', 'marrowfen.bin', '0x2000', '-o', '-').stdout.toString();
  writeFileSync(join(work, 'script-new.txt'), plain.replaceAll('lanterns went out', 'lamps went out'));
  const cli = run('insert', 'marrowfen.bin', '0x2000', 'script-new.txt', '-o', 'expected.bin');
  assert.equal(cli.status, 0, cli.stderr);
  const input = await page.$('#edited');
  await andWait(() => input.uploadFile(join(work, 'script-new.txt')));
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'inserted');
  const message = await page.$eval('#insert-message', (e) => e.textContent);
  // quorvane's report names the new image it wrote; the page keeps it.
  assert.equal(message + '\n', cli.stdout.toString().replace(', as the new image "expected.bin"', ''));
  const { name, bytes } = await downloadBy('#download-image');
  assert.equal(name, 'marrowfen.new.bin');
  assert.ok(bytes.equals(readFileSync(join(work, 'expected.bin'))), 'the new image differs from quorvane insert -o\'s');
  assert.ok(!bytes.equals(readFileSync(join(work, 'marrowfen.bin'))));
  // The table follows the new stream.
  const row = await page.$$eval('#streams tbody tr', (trs) => [...trs[0].cells].map((td) => td.textContent));
  assert.deepEqual([row[0], row[3], row[2]], ['0x2000', '374', '2096']);
});

test('after the insert, the downloaded patch, BPS or IPS, makes the new image of the sample', async () => {
  assert.equal(await page.$eval('#download-patch', (b) => b.disabled), false, 'no patch to download after the insert');
  for (const format of ['bps', 'ips']) {
    await page.select('#patch-format', format);
    let saved;
    await andWait(async () => { saved = await downloadBy('#download-patch'); });
    assert.equal(saved.name, `marrowfen.${format}`);
    const message = await page.$eval('#patch-message', (e) => e.textContent);
    assert.equal(message, `The ${format.toUpperCase()} patch, ${saved.bytes.length} bytes, is downloaded as marrowfen.${format}.`);
    writeFileSync(join(work, `page.${format}`), saved.bytes);
    const applied = run('patch', 'apply', 'marrowfen.bin', `page.${format}`, '-o', `applied-${format}.bin`);
    assert.equal(applied.status, 0, applied.stderr);
    assert.ok(readFileSync(join(work, `applied-${format}.bin`)).equals(readFileSync(join(work, 'expected.bin'))),
      `the ${format} patch does not make quorvane insert -o's image`);
    // The same patch as quorvane's own for the same pair, byte for byte.
    const made = run('patch', 'create', 'marrowfen.bin', 'expected.bin', '-o', `cli.${format}`);
    assert.equal(made.status, 0, made.stderr);
    assert.ok(saved.bytes.equals(readFileSync(join(work, `cli.${format}`))), `the ${format} patch differs from quorvane's`);
  }
  // A BPS patch refuses another original.
  const wrong = readFileSync(join(work, 'marrowfen.bin'));
  wrong[0] ^= 1;
  writeFileSync(join(work, 'other.bin'), wrong);
  const refused = run('patch', 'apply', 'other.bin', 'page.bps', '-o', 'never.bin');
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, /CRC-32/);
});

test('the page reflows at 200% zoom and has a dark scheme', async () => {
  // 200% zoom of a 1000-pixel window: 500 CSS pixels across.
  await page.setViewport({ width: 500, height: 900, deviceScaleFactor: 2 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} pixels wider than the window at 200% zoom`);
  const background = () => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = await background();
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await background();
  const luminance = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0);
  assert.ok(luminance(dark) < 150 && luminance(light) > 600, `light ${light}, dark ${dark}`);
  assert.deepEqual(h.errors, []);
});

test('a large image is scanned in a worker: the page answers, shows progress, and can stop', async () => {
  // 48 MiB of random bytes: long enough to be caught in the middle.
  const big = join(work, 'big.bin');
  const chunk = Buffer.alloc(1 << 20);
  const parts = [];
  let x = 12345;
  for (let i = 0; i < 48; ++i) {
    for (let k = 0; k < chunk.length; k += 4) { x = (x * 1664525 + 1013904223) >>> 0; chunk.writeUInt32LE(x, k); }
    parts.push(Buffer.from(chunk));
  }
  writeFileSync(big, Buffer.concat(parts));
  await (await page.$('#open')).uploadFile(big);
  await page.waitForFunction(() => document.body.dataset.state === 'scanning' &&
    document.getElementById('progress').value > 0, { timeout: 60000 });
  // While the worker scans, this thread keeps running timers on time: the
  // longest gap between ticks of a 10 ms timer over half a second.
  const gap = await page.evaluate(() => new Promise((done) => {
    let last = performance.now();
    let longest = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }, 10);
    setTimeout(() => { clearInterval(timer); done(longest); }, 500);
  }));
  assert.ok(gap < 200, `the page stood still for ${gap} ms during a scan`);
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'scanning', 'the scan ended too soon to be judged');
  const progress = await page.$eval('#progress', (p) => p.value);
  assert.ok(progress > 0 && progress < 1, `progress ${progress}`);
  await andWait(() => page.click('#stop-scan'));
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'scanned');
  assert.match(await page.$eval('#status', (e) => e.textContent), /^Scan stopped/);
});

test('served by a web server, the page works the same', async () => {
  // A static host: the one file, as any server sends it.
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(readFileSync(pagePath));
  });
  await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
  const served = await browser.newPage();
  try {
    await served.goto(`http://127.0.0.1:${server.address().port}/vokt.html`);
    await served.waitForSelector('body[data-state=ready]', { timeout: 30000 });
    await (await served.$('#open')).uploadFile(join(work, 'marrowfen.bin'));
    await served.waitForSelector('body[data-state=scanned]', { timeout: 60000 });
    const offsets = await served.$$eval('#streams tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
    assert.deepEqual(offsets, ['0x2000']);
  } finally {
    await served.close();
    server.close();
  }
});
