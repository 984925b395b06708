// Work is never lost without a word: a new image not yet downloaded is
// guarded against closing the tab and against opening another image, two
// files dropped at once are refused aloud, and the inserts are kept in the
// browser (IndexedDB) so that a reload can replay them onto the same image,
// giving quorvane insert's bytes.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { editedScript, openPage } from './harness.mjs';

let h;
let page;
before(async () => {
  h = await openPage();
  page = h.page;
  writeFileSync(h.path('script-new.txt'), editedScript(h));
  writeFileSync(h.path('other.bin'), Buffer.alloc(4096, 0x41));
  const made = h.run('insert', 'marrowfen.bin', '0x2000', 'script-new.txt', '-o', 'expected.bin');
  assert.equal(made.status, 0, made.stderr);
});
after(() => h?.close());

// Whether closing the tab now would be asked about.
const guarded = () => page.evaluate(() => {
  const e = new Event('beforeunload', { cancelable: true });
  window.dispatchEvent(e);
  return e.defaultPrevented;
});

async function insertIntoSample() {
  h.answer = 'accept';
  await h.openImage('marrowfen.bin');
  await h.fill('#offset', '2000');
  await h.andWait(() => page.click('#offset-form button'));
  await h.insert('script-new.txt');
  assert.equal(await h.state(), 'inserted', await h.text('#insert-message'));
}

test('a new image not downloaded guards the tab, until it is downloaded', async () => {
  await h.openImage('marrowfen.bin');
  assert.equal(await guarded(), false, 'guarded with nothing to lose');
  await insertIntoSample();
  assert.equal(await guarded(), true, 'no guard on a new image not downloaded');
  await h.downloadBy('#download-image');
  assert.equal(await guarded(), false, 'still guarded after the download');
});

test('opening another image over a new one not downloaded asks first, and keeps it when told to', async () => {
  await insertIntoSample();
  const asked = h.dialogs.length;
  h.answer = 'dismiss';
  await h.openImage('other.bin');
  assert.equal(h.dialogs.length, asked + 1, 'not asked');
  assert.match(h.dialogs.at(-1).message, /"marrowfen\.bin" is not downloaded yet.*"other\.bin"/);
  assert.match(await h.text('#image-name'), /^marrowfen\.bin/);
  assert.match(await h.text('#status'), /^Kept the new image made from "marrowfen\.bin"/);
  const { bytes } = await h.downloadBy('#download-image');
  assert.ok(bytes.equals(readFileSync(h.path('expected.bin'))), 'the image kept is not the new one');
  // Downloaded: another image opens without a question.
  await h.openImage('other.bin');
  assert.equal(h.dialogs.length, asked + 1);
  assert.match(await h.text('#image-name'), /^other\.bin/);
});

test('two files dropped at once are refused in words, and neither is opened', async () => {
  const sample = readFileSync(h.path('marrowfen.bin'));
  await h.andWait(() => h.dropFiles('main', [['a.bin', sample], ['b.bin', sample]]));
  assert.match(await h.text('#status'), /^2 files were dropped at once: drop one at a time/);
  assert.match(await h.text('#image-name'), /^other\.bin/);
});

test('after a reload, the inserts are offered again for the same image and replayed to quorvane\'s bytes', async () => {
  await insertIntoSample();
  h.answer = 'accept';
  await page.reload();
  await page.waitForSelector('body[data-state=ready]', { timeout: 30000 });
  assert.equal(h.dialogs.at(-1).type, 'beforeunload', 'the reload was not asked about');
  assert.equal(await page.$eval('#session', (e) => e.hidden), false, 'no word of the last visit');
  const size = readFileSync(h.path('marrowfen.bin')).length.toLocaleString('en');
  assert.ok((await h.text('#session-text')).includes(`1 insert into "marrowfen.bin", 24.0 KiB (${size} bytes)`),
    await h.text('#session-text'));
  // Another image first: the inserts are not offered for it, and kept.
  await h.openImage('other.bin');
  assert.equal(await page.$eval('#replay', (e) => e.hidden), true);
  await h.openImage('marrowfen.bin');
  assert.equal(await page.$eval('#replay', (e) => e.hidden), false, 'no replay offered for the same image');
  // Three jobs: showing the stream, the insert, the replay's end.
  await h.andWait(() => page.click('#replay'), 3);
  assert.equal(await h.state(), 'inserted');
  const { bytes } = await h.downloadBy('#download-image');
  assert.ok(bytes.equals(readFileSync(h.path('expected.bin'))), 'the replayed image differs from quorvane insert -o\'s');
  assert.deepEqual(h.errors, []);
});
