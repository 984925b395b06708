// What a scan tells: an empty file, a text file and an image with no stream
// each in words of their own; a stopped scan says how far it got and goes
// on from there to quorvane scan's list; bytes not scanned yet are drawn
// apart from the entropy of bytes scanned.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { openPage, quorvane } from './harness.mjs';

let h;
let page;
before(async () => {
  h = await openPage();
  page = h.page;
});
after(() => h?.close());

const listed = (name) => JSON.parse(execFileSync(quorvane, ['scan', '--json', name], { cwd: h.work })).images[0].streams
  .map((s) => '0x' + s.offset.toString(16).toUpperCase().padStart(4, '0'));
const offsets = () => page.$$eval('#streams tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));

test('an empty file, a text file and an image without streams are each told apart', async () => {
  const random = Buffer.alloc(64 << 10);
  let x = 5;
  for (let i = 0; i < random.length; ++i) { x = (x * 1103515245 + 12345) >>> 0; random[i] = x >>> 24; }
  const files = {
    'empty.bin': [Buffer.alloc(0), /^empty\.bin: the file is empty/],
    'notes.txt': [readFileSync(new URL('../../README.md', import.meta.url)).subarray(0, 20000), /^notes\.txt: this file reads as text/],
    'noise.bin': [random, /^noise\.bin: no packed streams of 32 bytes or more unpacked .* \(scanned in full\)/],
  };
  const said = new Set();
  for (const [name, [bytes, words]] of Object.entries(files)) {
    writeFileSync(h.path(name), bytes);
    await h.openImage(name);
    assert.deepEqual(listed(name), [], `quorvane finds streams in ${name}`);
    assert.deepEqual(await offsets(), []);
    const text = await h.text('#status');
    assert.match(text, words);
    said.add(text.replace(/^\S+ /, ''));
  }
  assert.equal(said.size, 3);
});

test('a stopped scan says how far it got, draws the rest as not scanned, and resumes to quorvane\'s list', async () => {
  // 40 MiB of random bytes with the sample's stream near the end.
  const big = Buffer.alloc(40 << 20);
  let x = 777;
  for (let i = 0; i < big.length; i += 4) { x = (x * 1664525 + 1013904223) >>> 0; big.writeUInt32LE(x, i); }
  const at = big.length - 0x10000;
  readFileSync(h.path('marrowfen.bin')).copy(big, at, 0x2000, 0x2000 + 378);
  writeFileSync(h.path('big.bin'), big);
  await (await page.$('#open')).uploadFile(h.path('big.bin'));
  await page.waitForFunction(() => document.getElementById('progress').value > 0, { timeout: 60000 });
  await h.andWait(() => page.click('#stop-scan'));
  assert.equal(await page.$eval('#resume-scan', (b) => b.hidden), false, 'no way to resume');
  const stopped = await h.text('#status');
  const m = /^Scan stopped at 0x([0-9A-F]+), (\d+)% of big\.bin \(([\d.]+) MiB of 40\.00 MiB\): (\d+) streams? found until there\./
    .exec(stopped);
  assert.ok(m, stopped);
  const judged = parseInt(m[1], 16);
  assert.ok(judged > 0 && judged < big.length, stopped);
  assert.equal(Number(m[2]), Math.floor(100 * judged / big.length));
  assert.equal(m[3], (judged / 2 ** 20).toFixed(2));
  // Not scanned: hatched, and no entropy drawn past where the scan got.
  assert.ok(await page.$('#map rect[fill="url(#unscanned)"]'), 'the bytes not scanned are not hatched');
  await h.andWait(() => page.click('#resume-scan'));
  assert.match(await h.text('#status'), /^big\.bin: 1 stream found/);
  assert.deepEqual(await offsets(), listed('big.bin'));
  assert.equal(await page.$('#map rect[fill="url(#unscanned)"]'), null);
  assert.deepEqual(h.errors, []);
});
