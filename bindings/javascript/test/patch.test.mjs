// The patch calls of the JavaScript module: round trips, the native
// program's patches byte for byte, and the refusals that protect a user.
//   VOKT_JS_MODULE=.../vokt.mjs VOKT_QUORVANE=.../quorvane node --test bindings/javascript/test/
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { random } from '../test_inputs.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const quorvane = process.env.VOKT_QUORVANE ?? resolve(root, 'build/quorvane');
const vokt = await import(pathToFileURL(modulePath).href);
const sample = new Uint8Array(readFileSync(resolve(root, 'samples/marrowfen.bin')));

// The sample with a few edits, a block moved by one byte, and `grow` bytes
// more (or fewer, when negative) at the end.
function edited(source, grow = 0) {
  const out = new Uint8Array(source.length + grow);
  out.set(grow >= 0 ? source : source.subarray(0, out.length));
  out[10] ^= 0xFF;
  out.set(source.subarray(0x3000, 0x3800), 0x3001);
  out.fill(0x20, 0x1000, 0x1100);
  if (grow > 0) out.set(random(grow, 5), source.length);
  return out;
}
const pairs = {
  'sample, edited in place': [sample, edited(sample)],
  'sample, grown': [sample, edited(sample, 3000)],
  'sample, cut short': [sample, edited(sample, -5000)],
  'same bytes': [sample, sample],
  'empty to some': [new Uint8Array(0), random(777, 2)],
  'random to random': [random(50000, 3), random(40001, 4)],
};

test('createPatch then applyPatch gives the target back, in both formats', () => {
  for (const [name, [source, target]] of Object.entries(pairs)) {
    for (const format of ['bps', 'ips']) {
      const patch = vokt.createPatch(source, target, { format });
      assert.deepEqual(vokt.applyPatch(source, patch), target, `${name}, ${format}`);
      const about = vokt.describePatch(patch);
      assert.equal(about.format, format, name);
      assert.equal(about.patchSize, patch.length, name);
      if (format === 'bps') {
        assert.equal(about.sourceSize, source.length, name);
        assert.equal(about.targetSize, target.length, name);
        assert.ok(about.patchCrcMatches, name);
      }
    }
  }
  // A patch of a small edit is small: the edits, not the image.
  const [source, target] = pairs['sample, edited in place'];
  assert.ok(vokt.createPatch(source, target).length < 600);
});

test('a BPS patch made here is byte for byte the one quorvane patch create makes', () => {
  const dir = mkdtempSync(join(tmpdir(), 'vokt-patch-'));
  try {
    for (const [name, [source, target]] of Object.entries(pairs)) {
      for (const [format, metadata] of [['bps', ''], ['bps', '<note>fix é</note>'], ['ips', '']]) {
        writeFileSync(join(dir, 'a.bin'), source);
        writeFileSync(join(dir, 'b.bin'), target);
        const args = ['patch', 'create', join(dir, 'a.bin'), join(dir, 'b.bin'), '-o', join(dir, 'p'), '--format', format];
        if (metadata) args.push('--metadata', metadata);
        execFileSync(quorvane, args, { stdio: ['ignore', 'ignore', 'pipe'] });
        const native = new Uint8Array(readFileSync(join(dir, 'p')));
        const made = vokt.createPatch(source, target, { format, metadata });
        assert.ok(Buffer.from(made).equals(Buffer.from(native)), `${name}, ${format} ${metadata}`);
        rmSync(join(dir, 'p'));
      }
    }
  } finally {
    rmSync(dir, { recursive: true });
  }
});

test('metadata goes in and comes out as text', () => {
  const patch = vokt.createPatch(sample, edited(sample), { metadata: '<title>Marrowfen, translated</title>' });
  assert.equal(vokt.describePatch(patch).metadata, '<title>Marrowfen, translated</title>');
  assert.throws(() => vokt.createPatch(sample, sample, { format: 'ips', metadata: 'x' }),
    (e) => e instanceof vokt.VoktError && e.status === 'BadArgument' && /IPS/.test(e.message));
});

test('refusals: wrong original, damage, IPS past its reach, not a patch', () => {
  const [source, target] = pairs['sample, edited in place'];
  const patch = vokt.createPatch(source, target);
  const wrong = source.slice();
  wrong[0x100] ^= 1;
  const refused = (status, pattern) => (e) =>
    e instanceof vokt.VoktError && e.status === status && e.code >= 80 && pattern.test(e.message);
  assert.throws(() => vokt.applyPatch(wrong, patch), refused('WrongSource', /CRC-32/));
  assert.throws(() => vokt.applyPatch(source.subarray(1), patch), refused('WrongSource', /24575 bytes long/));
  const damaged = patch.slice();
  damaged[8] ^= 0x40;
  assert.throws(() => vokt.applyPatch(source, damaged), refused('PatchChecksum', /./));
  assert.throws(() => vokt.applyPatch(source, patch.subarray(0, 10)), (e) => e instanceof vokt.VoktError);
  assert.throws(() => vokt.describePatch(new Uint8Array([1, 2, 3, 4, 5])), refused('NotAPatch', /not a patch/));
  // IPS reaches 0x100FFFD, from a record starting at 0xFFFFFF; past it, no further.
  const far = new Uint8Array(0x100FFFD + 10);
  const reachable = far.slice();
  reachable[(16 << 20) + 2] = 1;
  assert.deepEqual(vokt.applyPatch(far, vokt.createPatch(far, reachable, { format: 'ips' })), reachable);
  const farEdit = far.slice();
  farEdit[0x100FFFE] = 1;
  assert.throws(() => vokt.createPatch(far, farEdit, { format: 'ips' }), refused('OutOfReach', /0x100FFFE/));
  assert.throws(() => vokt.applyPatch(source, patch, { maxTargetSize: 100 }), refused('TooLarge', /./));
  assert.throws(() => vokt.createPatch(source, target, { format: 'ups' }), RangeError);
});
