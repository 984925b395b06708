// The page's own words and buttons, and its input rules, held against
// quorvane's for the same files: a refusal names the offset asked, a stream
// that only fits in the smallest mode offers it in one click, a stream
// written over keeps the room it had, and every field takes exactly what
// the command line takes.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { editedScript, openPage } from './harness.mjs';

let h;
let page;
before(async () => {
  h = await openPage();
  page = h.page;
  await h.openImage('marrowfen.bin');
});
after(() => h?.close());

const showOffset = async (text) => {
  await h.fill('#offset', text);
  await h.andWait(() => page.click('#offset-form button'));
};

test('a refusal at an offset names that offset, in quorvane unpack\'s words', async () => {
  for (const offset of ['0100', '3000', '10000']) {
    await showOffset(offset);
    const cli = h.run('unpack', 'marrowfen.bin', offset, '-o', '-');
    assert.equal(cli.status, 1);
    const words = cli.stderr.replace(/^quorvane: unpack: /, '').trimEnd();
    assert.equal(await h.text('#status'), `No stream to show at 0x${offset.padStart(4, '0')}: ${words}`);
  }
});

test('a stream that fits only in the smallest mode offers "Use smallest", which gives quorvane\'s image', async () => {
  await showOffset('2000');
  // The script with a little more text: too long for the room as greedy,
  // short enough in the smallest mode (quorvane says so too).
  const plain = h.run('unpack', 'marrowfen.bin', '0x2000', '-o', '-').stdout.toString();
  writeFileSync(h.path('longer.txt'), plain.replace('lanterns went out', 'lanterns all went out'));
  const cli = h.run('insert', 'marrowfen.bin', '0x2000', 'longer.txt', '--dry-run');
  const fits = /--smallest gives (\d+) bytes, which fits/.exec(cli.stderr);
  assert.ok(fits, `quorvane does not offer the smallest mode: ${cli.stderr}`);
  await page.select('#mode', 'greedy');
  await h.insert('longer.txt');
  assert.equal(await page.$eval('#use-smallest', (b) => b.hidden), false, 'no "Use smallest" button');
  assert.equal(await h.text('#use-smallest'), `Use smallest (${fits[1]} bytes): fits`);
  await h.andWait(() => page.click('#use-smallest'));
  assert.equal(await h.state(), 'inserted');
  assert.equal(await page.$eval('#use-smallest', (b) => b.hidden), true);
  const made = h.run('insert', 'marrowfen.bin', '0x2000', 'longer.txt', '--smallest', '-o', 'smallest.bin');
  assert.equal(made.status, 0, made.stderr);
  assert.ok((await h.downloadBy('#download-image')).bytes.equals(readFileSync(h.path('smallest.bin'))));
});

// The page reads no more of a file than a stream can hold and leaves the
// refusal to the codec (its status text), as the JavaScript module does.
test('a file longer than a stream holds is refused in the codec\'s words, as quorvane refuses it', async () => {
  await showOffset('2000');
  writeFileSync(h.path('huge.txt'), Buffer.alloc(70000, 0x61));
  const cli = h.run('insert', 'marrowfen.bin', '0x2000', 'huge.txt', '--dry-run');
  assert.equal(cli.status, 1, cli.stderr);
  const before = await h.state();
  await h.insert('huge.txt');
  assert.match(await h.text('#insert-message'), /^"huge\.txt": too large: a packed stream holds at most 65535 bytes$/);
  assert.equal(await h.state(), before, 'a refused file changed the image');
});

test('a stream written over keeps its room as opened, so that the old text goes back in', async () => {
  // From the sample again: a shorter stream, then the original text back.
  await page.select('#mode', 'greedy');
  writeFileSync(h.path('shorter.txt'), editedScript(h));
  writeFileSync(h.path('original.txt'), h.run('unpack', 'marrowfen.bin', '0x2000', '-o', '-').stdout);
  h.answer = 'accept';
  await h.openImage('marrowfen.bin');
  await showOffset('2000');
  await h.insert('shorter.txt');
  assert.equal(await h.state(), 'inserted');
  const roomAsOpened = h.run('info', 'marrowfen.bin', '0x2000').stdout.toString();
  assert.match(roomAsOpened, /378/);
  assert.equal(await page.$eval('#room', (e) => e.value), '378');
  await h.insert('original.txt');
  assert.equal(await h.state(), 'inserted', await h.text('#insert-message'));
  const { bytes } = await h.downloadBy('#download-image');
  assert.ok(bytes.equals(readFileSync(h.path('marrowfen.bin'))), 'the old text put back does not give the image as opened');
});

// Each field's text and the quorvane command that reads the same text.
const fields = [
  ['#room', (t) => ['insert', 'marrowfen.bin', '0x2000', 'original.txt', '--room', t, '--dry-run']],
  ['#fill', (t) => ['insert', 'marrowfen.bin', '0x2000', 'original.txt', '--room', '400', '--fill', t, '--dry-run']],
  ['#min-size', (t) => ['scan', 'marrowfen.bin', '--min-size', t]],
];
const texts = ['1e3', '0', '70000', '0x20', '-1', '2a', ' 40', '4 0'];

test('each field takes what quorvane takes and refuses what it refuses, and a refusal replaces the last result', async () => {
  for (const [field, cli] of fields) {
    for (const text of texts) {
      const refused = h.run(...cli(text)).status === 2;
      for (const id of ['#room', '#fill']) await h.fill(id, '');
      await h.fill('#min-size', '');
      if (field === '#min-size') {
        await h.fill(field, text);
        await h.andWait(() => page.click('#rescan'));
        const said = await h.text('#status');
        assert.equal(said.startsWith('Not scanned:'), refused, `${field} "${text}": ${said}`);
        if (refused) assert.ok(said.includes(`"${text}"`), said);
      } else {
        // Before each try, a result on show: the old text goes in again.
        await h.fill('#room', field === '#room' ? '' : '400');
        await h.insert('original.txt');
        assert.equal(await page.$eval('#insert-message', (e) => e.dataset.kind), 'done', await h.text('#insert-message'));
        await h.fill(field, text);
        await h.insert('original.txt');
        const message = await page.$eval('#insert-message', (e) => [e.dataset.kind, e.textContent]);
        assert.equal(message[0] === 'error' && message[1].includes(`"${text}"`), refused, `${field} "${text}": ${message}`);
      }
    }
  }
  await h.fill('#min-size', '');
  await h.fill('#room', '');
  await h.fill('#fill', '');
});

test('a new image clears the offset, room and fill typed for the last one', async () => {
  await h.fill('#offset', '2000');
  await h.fill('#room', '500');
  h.answer = 'accept';
  await h.openImage('marrowfen.bin');
  assert.deepEqual(await page.$$eval('#offset, #room, #fill', (es) => es.map((e) => e.value)), ['', '', '']);
  assert.deepEqual(h.errors, []);
});
