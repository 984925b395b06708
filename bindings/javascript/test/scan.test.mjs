// The JavaScript module's scan against quorvane scan itself: the same image
// is scanned by the program (--json) and by the module, whole and fed in
// pieces of several sizes, and every find must be the program's, field for
// field.
//   VOKT_JS_MODULE=.../vokt.mjs VOKT_QUORVANE=.../quorvane node --test bindings/javascript/test/
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { random, text } from '../test_inputs.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const quorvane = process.env.VOKT_QUORVANE ?? resolve(root, 'build/quorvane');
const vokt = await import(pathToFileURL(modulePath).href);
const sample = new Uint8Array(readFileSync(resolve(root, 'samples/marrowfen.bin')));

// quorvane scan's finds, in the module's terms.
function quorvaneScan(image, minSize) {
  const dir = mkdtempSync(join(tmpdir(), 'vokt-scan-'));
  try {
    writeFileSync(join(dir, 'image.bin'), image);
    const args = ['scan', 'image.bin', '--json', ...(minSize === undefined ? [] : ['--min-size', String(minSize)])];
    const run = spawnSync(quorvane, args, { cwd: dir, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout).images[0].streams.map((s) => ({
      offset: s.offset, packedSize: s.packed_size, unpackedSize: s.unpacked_size, tokens: s.tokens,
      repacks: s.repacks, confidence: s.confidence, nested: 'inside' in s, outer: s.inside ?? null,
      cutShort: s.cut_short === true, missing: s.missing_at_least ?? null,
    }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
const asListed = (s) => ({
  offset: s.offset, packedSize: s.packedSize, unpackedSize: s.unpackedSize, tokens: s.tokens,
  repacks: s.repacks, confidence: s.confidence, nested: s.nested, outer: s.nested ? s.outer : null,
  cutShort: s.cutShort, missing: s.cutShort ? s.missing : null,
});

test('scan finds what quorvane scan finds, whole and in pieces of any size', () => {
  // Streams of both packers, a nested one, and one cut short by the end.
  const image = random(300000, 21);
  image.set(vokt.pack(text(20000, 3)), 1000);
  image.set(vokt.pack(text(3000, 5), { smallest: true }), 60000);
  image.set(vokt.pack(random(2000, 8, 3)), 150001);
  image.set(vokt.pack(text(200, 9)), 222222);
  // A stream inside the literal area of another: random bytes around it
  // are packed as literals.
  const around = random(4000, 31);
  around.set(vokt.pack(text(500, 13)), 1000);
  image.set(vokt.pack(around), 100000);
  const tail = vokt.pack(text(4000, 11));
  image.set(tail.subarray(0, tail.length - 40), image.length - (tail.length - 40));
  for (const [name, bytes, minSize] of [['the sample', sample, 8], ['the built image', image, undefined],
    ['the built image, all sizes', image, 1]]) {
    const expected = quorvaneScan(bytes, minSize);
    assert.ok(bytes !== image || (expected.some((f) => f.nested) && expected.some((f) => f.cutShort)),
      `${name}: quorvane finds no nested or cut-short stream to compare`);
    for (const pieceSize of [8 << 20, 65536, 7777, 1]) {
      if (pieceSize === 1 && bytes === image) continue;  // a call per byte: too slow for 300 KB
      const found = vokt.scan(bytes, { minSize, pieceSize });
      assert.deepEqual(found.map(asListed), expected, `${name}, pieces of ${pieceSize}`);
    }
  }
});
