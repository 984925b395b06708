// The JavaScript module against the codec's promises, under node's test
// runner:  node --test bindings/javascript/test/
// It imports the built module from $VOKT_JS_MODULE (default: the emcmake
// build in build-wasm/), so the WebAssembly tested is the one shipped.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { equal, random, text } from '../test_inputs.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const vokt = await import(pathToFileURL(modulePath).href);
const sample = new Uint8Array(readFileSync(resolve(root, 'samples/marrowfen.bin')));
const SCRIPT_AT = 0x2000;

const scriptPlain = () => vokt.unpack(sample, SCRIPT_AT);

test('pack and unpack give the bytes back, in both modes, whatever they are', () => {
  const inputs = {
    'one byte': new Uint8Array([42]),
    'zeros': new Uint8Array(65535),
    'text': text(20000),
    'two symbols': random(30000, 3, 2),
    'random': random(4000, 5),
    'largest': text(65535),
  };
  const unpacked = [];
  for (const [name, plain] of Object.entries(inputs)) {
    const greedy = vokt.pack(plain);
    const smallest = vokt.pack(plain, { smallest: true });
    assert.ok(smallest.length <= greedy.length, `${name}: smallest ${smallest.length} > greedy ${greedy.length}`);
    for (const stream of [greedy, smallest]) {
      assert.ok(stream instanceof Uint8Array);
      const back = vokt.unpack(stream);
      assert.ok(equal(back, plain), `${name}: does not come back`);
      assert.equal(vokt.packedSize(stream), vokt.unpackStream(stream).consumed);
      assert.ok(equal(vokt.info(stream).plain, plain), `${name}: info's bytes differ`);
      unpacked.push([name, back, plain]);
    }
  }
  // Each result is the caller's own: later calls, which reuse the module's
  // buffers, change none of them.
  for (const [name, back, plain] of unpacked) assert.ok(equal(back, plain), `${name}: changed by a later call`);
});

test('the worked example of the known streams, byte for byte', () => {
  // tests/support/known_streams.h: name, what, plain, packed, decoded.
  const table = readFileSync(resolve(root, 'tests/support/known_streams.h'), 'utf8');
  const entry = table.match(/\{"worked_example",\s*"[^"]*",\s*"([0-9A-F ]+)",\s*"([0-9A-F ]+)"/);
  assert.ok(entry, 'no worked example in tests/support/known_streams.h');
  const hex = (text) => Uint8Array.from(text.trim().split(/\s+/), (h) => parseInt(h, 16));
  const [plain, packed] = [hex(entry[1]), hex(entry[2])];
  assert.deepEqual(vokt.pack(plain), packed);
  assert.deepEqual(vokt.unpack(packed), plain);
  assert.equal(vokt.packedSize(packed), packed.length);
});

test('a stream that wraps its output: its length stays within its bytes, and it is no clean stream', () => {
  const table = readFileSync(resolve(root, 'tests/support/known_streams.h'), 'utf8');
  const entry = table.match(/\{"output_wraps",(?:\s*"[^"]*")+,\s*nullptr,\s*"([0-9A-F ]+)"/);
  assert.ok(entry, 'no output_wraps stream in tests/support/known_streams.h');
  const packed = Uint8Array.from(entry[1].trim().split(/\s+/), (h) => parseInt(h, 16));
  const image = new Uint8Array([...packed, 0xff, 0xff]);
  assert.equal(vokt.packedSize(image), packed.length);
  assert.throws(() => vokt.unpackStream(image),
                (e) => e instanceof vokt.VoktError && e.decoded === 63492 && e.header === 41776);
});

test('greedy packing writes the very bytes of the shipped stream', () => {
  const plain = scriptPlain();
  assert.equal(plain.length, 2108);
  const stream = vokt.pack(plain);
  assert.ok(equal(stream, sample.subarray(SCRIPT_AT, SCRIPT_AT + stream.length)));
  assert.equal(vokt.unpackStream(sample, SCRIPT_AT).consumed, stream.length);
});

test('typed arrays and ArrayBuffers of any kind are taken, views at their own offset', () => {
  const plain = text(3000);
  const buffer = new ArrayBuffer(plain.length + 10);
  new Uint8Array(buffer, 10).set(plain);
  const view = new DataView(buffer, 10);
  const expected = vokt.pack(plain);
  assert.ok(equal(vokt.pack(view), expected));
  assert.ok(equal(vokt.pack(Buffer.from(plain)), expected));
  assert.ok(equal(vokt.pack(plain.slice().buffer), expected));
  assert.throws(() => vokt.pack('text'), TypeError);
});

test('failures are VoktErrors with the status and the codec\'s text', () => {
  const cases = [
    ['empty input', () => vokt.pack(new Uint8Array(0)), 'EmptyInput', /^nothing to pack/],
    ['input too large', () => vokt.pack(new Uint8Array(65536)), 'InputTooLarge', /at most 65535 bytes/],
    ['no compression', () => vokt.pack(random(65535, 9)), 'StreamTooLong', /does not compress/],
    ['cut short', () => vokt.unpack(sample.subarray(0, SCRIPT_AT + 100), SCRIPT_AT), 'CutShort', /cut short/],
    ['cut short size', () => vokt.packedSize(sample.subarray(SCRIPT_AT, SCRIPT_AT + 3)), 'CutShort', /cut short/],
  ];
  // The numbers of vokt.h's statuses.
  const codes = { EmptyInput: 4, InputTooLarge: 5, StreamTooLong: 6, CutShort: 1 };
  for (const [name, call, status, text] of cases) {
    assert.throws(call, (e) => e instanceof vokt.VoktError && e.status === status && e.code === codes[status] &&
                               text.test(e.message), name);
  }
  // Offsets must lie inside the bytes given.
  assert.throws(() => vokt.unpack(sample, sample.length), /past the end/);
  assert.throws(() => vokt.unpack(sample, -1), RangeError);
  // A stream that decodes to other than its header's size is not clean:
  // the header below promises no bytes, the one literal run gives 1.
  const unclean = Uint8Array.from([0, 0, 0, 3, 0x41, 0, 0, 0]);
  assert.throws(() => vokt.unpack(unclean), (e) => e.status === null && e.header === 0 && e.decoded === 1);
});

test('scan finds the streams of an image, the same in small pieces as whole', () => {
  const image = random(400000, 11);
  const placed = [[1000, text(5000)], [70000, text(30000)], [200001, random(3000, 4, 4)], [333333, text(800)]];
  for (const [at, plain] of placed) image.set(vokt.pack(plain), at);
  const progress = [];
  const whole = vokt.scan(image);
  const pieces = vokt.scan(image, { pieceSize: 70000, onProgress: (done, total) => progress.push([done, total]) });
  assert.deepEqual(pieces, whole);
  assert.deepEqual(whole.map((s) => [s.offset, s.unpackedSize, s.repacks, s.confidence]),
    placed.map(([at, plain]) => [at, plain.length, 'classic', 'high']));
  for (const s of whole) assert.equal(s.packedSize, vokt.packedSize(image, s.offset));
  assert.ok(progress.length > 3);
  // The scanner judges in steps of its own: the count never goes back.
  assert.ok(progress.every(([done, total], i) => total === image.length && (i === 0 || done >= progress[i - 1][0])));
  assert.deepEqual(progress.at(-1), [image.length, image.length]);
  // The smallest unpacked size asked for is kept to.
  assert.deepEqual(vokt.scan(image, { minSize: 4000 }).map((s) => s.offset), [1000, 70000]);
});

test('a stream packed in the smallest mode is found as such', () => {
  const plain = scriptPlain();
  const smallest = vokt.pack(plain, { smallest: true });
  const image = random(20000, 2);
  image.set(smallest, 5000);
  const [found] = vokt.scan(image);
  assert.deepEqual([found.offset, found.repacks, found.confidence], [5000, 'smallest', 'high']);
});

test('info tells the stream\'s make-up, and its tokens rebuild the bytes', () => {
  const plain = scriptPlain();
  const i = vokt.info(sample, SCRIPT_AT, { tokens: true });
  assert.equal(i.packedSize, 378);
  assert.equal(i.unpackedSize, plain.length);
  assert.equal(i.header.unpackedSize, plain.length);
  assert.equal(i.literalArea, i.header.literalLengthField - 2);
  assert.equal(i.packedSize, 4 + i.literalBytes + i.bitStream);
  assert.equal(i.greedyExact, true);
  assert.equal(i.greedySize, 378);
  assert.equal(i.smallestSize, vokt.pack(plain, { smallest: true }).length);
  assert.equal(i.tokens.length, i.literalRuns + i.matches);
  const out = [];
  for (const t of i.tokens) {
    assert.equal(t.position, out.length);
    for (let k = 0; k < t.length; ++k) {
      out.push(t.kind === 'run' ? sample[SCRIPT_AT + t.source + k] : out[t.source + k]);
    }
  }
  assert.ok(equal(Uint8Array.from(out), plain));
  assert.equal(i.matchBytes + i.literalBytes, plain.length);
  // A smallest-mode stream is not what the greedy packer writes.
  assert.equal(vokt.info(vokt.pack(plain, { smallest: true })).greedyExact, false);
  assert.equal(vokt.info(sample, SCRIPT_AT).tokens, undefined);
});
