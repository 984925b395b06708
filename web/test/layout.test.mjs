// The page from a phone of 360 CSS pixels to a wide screen, in the light and
// the dark scheme: nothing wider than the window, the table's key columns in
// view and the rest scrolling inside it, map marks big enough to tap, the
// map shaded as quorvane scan --map shades it, and the keyboard and screen
// reader rules axe-core checks, with none broken in either scheme.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { openPage } from './harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let h;
let page;
// Eight copies of the sample's stream in 256 KiB of random bytes.
const OFFSETS = Array.from({ length: 8 }, (_, k) => 0x1000 + k * 0x7000);
before(async () => {
  h = await openPage();
  page = h.page;
  const sample = readFileSync(h.path('marrowfen.bin'));
  const image = Buffer.alloc(256 << 10);
  let x = 99;
  for (let i = 0; i < image.length; i += 4) { x = (x * 1664525 + 1013904223) >>> 0; image.writeUInt32LE(x, i); }
  for (const at of OFFSETS) sample.copy(image, at, 0x2000, 0x2000 + 378);
  writeFileSync(h.path('eight.bin'), image);
  await h.openImage('eight.bin');
  assert.equal(await page.$$eval('#streams tbody tr', (r) => r.length), OFFSETS.length);
});
after(() => h?.close());

const schemes = ['light', 'dark'];
// Sets the window's size and waits for the map to be drawn at its new width.
async function resize(width, height = 900) {
  await page.setViewport({ width, height });
  await page.waitForFunction(() => {
    const map = document.getElementById('map');
    return Number(map.getAttribute('viewBox').split(' ')[2]) === Math.max(200, Math.floor(map.parentElement.getBoundingClientRect().width));
  });
}
const useScheme = (value) => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value }]);

test('from 360 pixels to wide: nothing overflows, key columns in view, marks of 24 pixels', async () => {
  for (const width of [360, 390, 768, 1400]) {
    await resize(width, 800);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(wide <= 0, `${width} px: the page is ${wide} pixels wider than the window`);
    // Offset, confidence and the sizes are in the table's view unscrolled.
    const box = await page.$eval('.table-box', (e) => e.getBoundingClientRect().right);
    const heads = await page.$$eval('#streams th', (ths) => ths.map((th) => [th.textContent, th.getBoundingClientRect().right]));
    for (const [name, right] of heads.slice(0, 4)) assert.ok(right <= box + 0.5, `${width} px: ${name} is out of view`);
    const targets = await page.$$eval('#map [role=option]', (rs) => rs.map((r) => {
      const { width: w, height: ht } = r.getBoundingClientRect();
      return { width: w, height: ht };
    }));
    assert.equal(targets.length, OFFSETS.length);
    // (Sub-pixel layout may take a hundredth of a pixel off.)
    for (const t of targets) assert.ok(t.width > 23.99 && t.height > 23.99, `${width} px: a mark of ${t.width}x${t.height}`);
  }
  await resize(1000);
});

test('the map\'s rows say their offsets in hex and MiB, and the tooltip stays off the row below', async () => {
  const labels = await page.$$eval('#map text', (ts) => ts.map((t) => t.textContent));
  // Four rows of 64 KiB each: start and end of each.
  assert.deepEqual(labels.slice(0, 4), ['0x0000 · 0.00 MiB', '0x10000 · 0.06 MiB', '0x10000 · 0.06 MiB', '0x20000 · 0.13 MiB']);
  const mark = await page.$(`#map [data-offset="${OFFSETS[0]}"].target`);
  await mark.scrollIntoView();
  const box = await mark.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForSelector('#map-tip:not([hidden])');
  const tip = await page.$eval('#map-tip', (e) => e.getBoundingClientRect().bottom);
  assert.ok(tip <= box.y, `the tooltip reaches ${tip}, over its row at ${box.y}`);
  await page.mouse.move(0, 0);
});

test('the map shades the bytes as quorvane scan --map does, the same in both schemes', async () => {
  // Half zeros, half random: the two ends of the shading rule.
  const half = Buffer.alloc(128 << 10);
  readFileSync(h.path('eight.bin')).copy(half, 64 << 10, 64 << 10, 128 << 10);
  writeFileSync(h.path('half.bin'), half);
  const made = h.run('scan', 'half.bin', '--map', 'half.svg');
  assert.equal(made.status, 0, made.stderr);
  const svg = readFileSync(h.path('half.svg'), 'utf8');
  const band = svg.slice(svg.indexOf('<g class="entropy">'), svg.indexOf('</g>', svg.indexOf('<g class="entropy">')));
  const fills = [...band.matchAll(/fill="(#[0-9A-F]{6})"/g)].map((m) => m[1]);
  await h.openImage('half.bin');
  for (const scheme of schemes) {
    await useScheme(scheme);
    const shades = await page.$$eval('#map rect[fill^="#"]', (rs) => rs.map((r) => r.getAttribute('fill')));
    assert.deepEqual([shades[0], shades.at(-1)], [fills[0], fills.at(-1)], scheme);
  }
  assert.notEqual(fills[0], fills.at(-1));
  await useScheme('light');
  await h.openImage('eight.bin');
});

test('the table is one tab stop with arrow keys, and keeps the focus when a row is picked', async () => {
  await page.focus('#streams tbody tr');
  assert.equal(await page.$$eval('#streams tbody tr', (rs) => rs.filter((r) => r.tabIndex === 0).length), 1);
  const focused = () => page.evaluate(() => document.activeElement.dataset?.offset ?? document.activeElement.tagName);
  assert.equal(await focused(), String(OFFSETS[0]));
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), String(OFFSETS[1]));
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), String(OFFSETS[2]));
  for (const key of ['Enter', ' ']) {
    await h.andWait(() => page.keyboard.press(key));
    assert.equal(await focused(), String(OFFSETS[2]), `${JSON.stringify(key)} lost the focus`);
    assert.equal(await h.text('#stream-title'), `The stream at 0x${OFFSETS[2].toString(16).toUpperCase()}`);
  }
  // Tab leaves the table at once: its rows are not stops each.
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.closest('#streams') !== null), true);
  // The map is a list of the streams for the arrow keys.
  assert.equal(await page.$eval('#map', (m) => m.getAttribute('role')), 'listbox');
  assert.equal(await page.$eval('#map', (m) => m.getAttribute('aria-activedescendant')), `mark-${OFFSETS[2]}`);
});

test('axe-core finds no violation in either scheme, at phone and desktop width', async () => {
  await page.evaluate(axeSource);
  for (const width of [360, 1000]) {
    await resize(width);
    for (const scheme of schemes) {
      await useScheme(scheme);
      const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
      assert.deepEqual(violations, [], `${scheme}, ${width} px`);
    }
  }
  await useScheme('light');
  assert.deepEqual(h.errors, []);
});
