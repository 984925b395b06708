// The page's pictures in docs/, made from the test harness on the shipped
// sample after an insert: the desktop (820 CSS pixels), a phone (360) and
// the dark scheme.
//
//   VOKT_PAGE=build-wasm/web/vokt.html VOKT_QUORVANE=build/quorvane node web/test/screenshots.mjs docs
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { editedScript, openPage } from './harness.mjs';

const out = resolve(process.argv[2] ?? 'docs');
const h = await openPage();
const { page } = h;
try {
  writeFileSync(h.path('script-new.txt'), editedScript(h));
  await h.openImage('marrowfen.bin');
  await h.fill('#offset', '2000');
  await h.andWait(() => page.click('#offset-form button'));
  await h.insert('script-new.txt');
  if ((await h.state()) !== 'inserted') throw new Error(`the insert failed: ${await h.text('#insert-message')}`);
  const shots = [
    ['web-desktop.png', 820, 'light', '#stream-panel'],
    ['web-phone.png', 360, 'light', '#streams'],
    ['web-dark.png', 820, 'dark', '#stream-facts'],
  ];
  for (const [name, width, scheme, last] of shots) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.setViewport({ width, height: 900 });
    // The map drawn at the new width, then the page down to `last`.
    await page.waitForFunction(() => {
      const map = document.getElementById('map');
      return Number(map.getAttribute('viewBox').split(' ')[2]) === Math.max(200, Math.floor(map.parentElement.getBoundingClientRect().width));
    });
    await page.$eval('#tokens', (e) => { e.closest('details').open = false; });
    const bottom = await page.$eval(last, (e) => e.getBoundingClientRect().bottom + window.scrollY + 12);
    await page.screenshot({ path: resolve(out, name), clip: { x: 0, y: 0, width, height: Math.ceil(bottom) }, captureBeyondViewport: true });
    console.log(`${resolve(out, name)}: ${width} pixels wide, ${scheme}`);
  }
} finally {
  await h.close();
}
