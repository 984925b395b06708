// The JavaScript module's insert against quorvane insert itself: for each
// case the program is run on the same files (its report as JSON, its words
// from a dry run, its new image with -o), and the module must give the very
// same image, figures and words, but for the command-line options the
// program's words name.
//   VOKT_JS_MODULE=.../vokt.mjs VOKT_QUORVANE=.../quorvane node --test bindings/javascript/test/
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { equal, random, text } from '../test_inputs.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const quorvane = process.env.VOKT_QUORVANE ?? resolve(root, 'build/quorvane');
const vokt = await import(pathToFileURL(modulePath).href);
const sample = new Uint8Array(readFileSync(resolve(root, 'samples/marrowfen.bin')));
const SCRIPT_AT = 0x2000;
const names = { imageName: 'marrowfen.bin', inputName: 'script-new.txt' };


// quorvane insert on these bytes, in a folder of its own: the exit status,
// the JSON report, the words of a dry run (its report or its refusal), and
// the new image when there is one.
function runQuorvane(image, offset, plain, { mode, room, fill, imageName, inputName }) {
  const dir = mkdtempSync(join(tmpdir(), 'vokt-insert-'));
  try {
    writeFileSync(join(dir, imageName), image);
    writeFileSync(join(dir, inputName), plain);
    const args = ['insert', imageName, offset.toString(16), inputName];
    if (mode !== undefined) args.push('--mode', mode);
    if (room !== undefined && room !== null) args.push('--room', String(room));
    if (fill !== undefined && fill !== null) args.push('--fill', fill.toString(16));
    const run = (more) => spawnSync(quorvane, [...args, ...more], { cwd: dir, encoding: 'utf8' });
    const dry = run(['--dry-run']);
    const made = run(['--json', '-o', 'new.bin']);
    return {
      status: made.status,
      report: JSON.parse(made.stdout),
      words: dry.status === 0 ? dry.stdout : dry.stderr,
      image: made.status === 0 ? new Uint8Array(readFileSync(join(dir, 'new.bin'))) : null,
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// quorvane's words as the module says them: a report of what was done, and
// the options named by what they are.
function asModuleWords(words) {
  return words
    .replace(/\n$/, '')
    .replace(/^quorvane: insert: /, '')
    .replace(/^would insert /, 'inserted ')
    .replace(/ \(dry run: nothing written\)$/, '')
    .replace(/--smallest gives/g, 'the smallest mode gives')
    .replace(/--room (\d+) runs/, (_, n) => `the room of ${n} ${n === '1' ? 'byte' : 'bytes'} runs`);
}

// The module and the program on one case: both insert, with the same image,
// figures and words, or both refuse in the same words.
function sameAsQuorvane(what, image, offset, plain, options = {}) {
  const all = { ...names, ...options };
  const q = runQuorvane(image, offset, plain, all);
  let done = null;
  let refusal = null;
  try {
    done = vokt.insert(image, offset, plain, all);
  } catch (e) {
    if (!(e instanceof vokt.VoktError)) throw e;
    refusal = e;
  }
  if (q.status === 0) {
    assert.equal(refusal, null, `${what}: quorvane inserts, the module refuses: ${refusal?.message}`);
    assert.ok(equal(done.image, q.image), `${what}: the new images differ`);
    assert.equal(done.mode, q.report.mode, what);
    assert.equal(done.stream.length, q.report.stream, what);
    assert.equal(done.streamBytes, q.report.stream_bytes_written, what);
    assert.equal(done.room, q.report.room, what);
    assert.equal(done.message, asModuleWords(q.words), what);
    return done;
  }
  assert.equal(q.status, 1, `${what}: quorvane: ${q.words}`);
  assert.notEqual(refusal, null, `${what}: quorvane refuses (${q.words.trim()}), the module inserts`);
  assert.equal(refusal.message.replace(/^"[^"]*": /, ''), asModuleWords(q.report.error).replace(/^"[^"]*": /, ''), what);
  return refusal;
}

test('insert gives quorvane insert\'s image, figures and words, in every mode', () => {
  const edited = new TextEncoder().encode(
    new TextDecoder().decode(vokt.unpack(sample, SCRIPT_AT)).replaceAll('lanterns went out', 'lamps went out'));
  const longer = new Uint8Array([...vokt.unpack(sample, SCRIPT_AT), ...text(60)]);
  const greedy = vokt.readLength(vokt.pack(longer));
  const smallest = vokt.readLength(vokt.pack(longer, { smallest: true }));
  const between = Math.floor((greedy + smallest) / 2);
  assert.ok(smallest <= between && between < greedy, 'the fixture needs a room between the two streams');
  const cases = [
    ['the edit in the old room', edited, {}],
    ['the rest of the room filled', edited, { fill: 0xff }],
    ['auto keeps greedy when it fits', edited, { mode: 'auto' }],
    ['smallest as asked', edited, { mode: 'smallest', fill: 0 }],
    ['greedy too long, smallest would fit', longer, { room: between }],
    ['auto takes smallest', longer, { room: between, mode: 'auto' }],
    ['smallest fits', longer, { room: between, mode: 'smallest' }],
    ['smallest too long', longer, { room: 10, mode: 'smallest' }],
    ['auto with neither fitting', longer, { room: smallest - 1, mode: 'auto' }],
    ['greedy with neither fitting', longer, { room: smallest - 1 }],
    ['a room of the whole greedy stream', longer, { room: greedy, mode: 'auto' }],
  ];
  for (const [what, plain, options] of cases) sameAsQuorvane(what, sample, SCRIPT_AT, plain, options);
});

test('insert refuses what quorvane insert refuses, in its words', () => {
  const plain = text(100);
  const cases = [
    ['no clean stream at the offset', 0, {}],
    ['a stream cut short', 0x10, {}],
    ['a room past the end', 0x5000, { room: 0x1001 }],
    ['an offset past the end', sample.length, {}],
  ];
  for (const [what, offset, options] of cases) {
    const e = sameAsQuorvane(what, sample, offset, plain, options);
    assert.ok(e instanceof vokt.VoktError && e.status === null, what);
  }
  // Bytes no stream can hold: the codec's own refusal, as quorvane refuses.
  for (const [what, bytes, status] of [['nothing', new Uint8Array(0), 'EmptyInput'],
    ['too many', new Uint8Array(65536), 'InputTooLarge'], ['noise', random(65535, 3), 'StreamTooLong']]) {
    assert.equal(runQuorvane(sample, SCRIPT_AT, bytes, names).status, 1, what);
    assert.throws(() => vokt.insert(sample, SCRIPT_AT, bytes, names),
      (e) => e instanceof vokt.VoktError && e.status === status && e.message.startsWith('"script-new.txt": '), what);
  }
});

test('a stream whose last byte only holds the trailing bit fits without it, as in quorvane', () => {
  let plain = null;
  for (let n = 40; n < 400 && plain === null; ++n) {
    const candidate = text(n);
    const stream = vokt.pack(candidate);
    if (vokt.readLength(stream) === stream.length - 1) plain = candidate;
  }
  assert.ok(plain !== null, 'no input of 40..400 text bytes ends in a trailing-bit byte');
  const stream = vokt.pack(plain);
  const image = random(4000, 6);
  const at = 1000;
  const room = stream.length - 1;
  const done = sameAsQuorvane('the final byte left out', image, at, plain, { room });
  assert.match(done.message, /; its final byte, which no decoder reads, left out$/);
  assert.equal(done.streamBytes, room);
  assert.equal(done.image[at + room], image[at + room]);
  sameAsQuorvane('the final byte in when it fits', image, at, plain, { room: stream.length, fill: 0x41 });
});
