// The JavaScript module's options: every count it takes is a whole number in
// the range the command line takes for it, and anything else (negative,
// fractional, NaN, infinite, past 2^53, not a number) is refused with a
// VoktError before any work, never looped on or converted out of range.
// A table of the refusals, then a property test over random values.
//   VOKT_JS_MODULE=.../vokt.mjs node --test bindings/javascript/test/
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const vokt = await import(pathToFileURL(modulePath).href);
const sample = new Uint8Array(readFileSync(resolve(root, 'samples/marrowfen.bin')));
const SCRIPT_AT = 0x2000;
const plain = vokt.unpack(sample, SCRIPT_AT);
const patch = vokt.createPatch(sample, Uint8Array.from(sample, (b, i) => (i === 5 ? b ^ 1 : b)));

const refused = (e) => e instanceof vokt.VoktError;

// Each option: the call that takes it, and the range the command line has.
const options = {
  pieceSize: { call: (v) => vokt.scan(sample, { pieceSize: v }), least: 1, most: 2 ** 31 },
  minSize: { call: (v) => vokt.scan(sample, { minSize: v }), least: 1, most: 65535 },
  'scanner minSize': { call: (v) => vokt.scanner({ minSize: v }).free(), least: 1, most: 65535 },
  maxTargetSize: { call: (v) => vokt.applyPatch(sample, patch, { maxTargetSize: v }), least: 1, most: Number.MAX_SAFE_INTEGER },
  room: { call: (v) => vokt.insert(sample, SCRIPT_AT, plain, { room: v }), least: 1, most: 2 ** 32 - 1 },
  fill: { call: (v) => vokt.insert(sample, SCRIPT_AT, plain, { fill: v }), least: 0, most: 255 },
  'planStream room': { call: (v) => vokt.planStream(plain, { room: v }), least: 1, most: 2 ** 32 - 1 },
};

test('options out of their range are refused with a VoktError naming them', () => {
  // (null is no value for room and fill: the stream's length, no fill.)
  const bad = [-1, -0.5, 0.5, 1.5, NaN, Infinity, -Infinity, 2 ** 53, 2 ** 64, '8', {}];
  for (const [name, { call, least, most }] of Object.entries(options)) {
    for (const value of [...bad, least - 1, most + 1]) {
      const key = name.split(' ').pop();
      assert.throws(() => call(value), (e) => refused(e) && e.message.startsWith(`${key} `),
        `${name} ${String(value)}`);
    }
  }
  // A mode of no name, through both calls that take one.
  for (const mode of ['fastest', 'Auto', '', 1]) {
    assert.throws(() => vokt.insert(sample, SCRIPT_AT, plain, { mode }), refused, String(mode));
    assert.throws(() => vokt.planStream(plain, { room: 400, mode }), refused, String(mode));
  }
});

// xorshift, so that a failure repeats.
function generator(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 2 ** 32;
  };
}

// A value of any kind: near the range's ends, inside it, far out, fractional,
// or no number at all.
function anyValue(next, least, most) {
  const kinds = [
    () => least + Math.floor(next() * 3) - 1,
    () => most + Math.floor(next() * 3) - 1,
    () => least + Math.floor(next() * Math.min(most - least, 1e6)),
    () => Math.floor(next() * 2 ** 40) - 2 ** 39,
    () => least + next() * 1000,
    () => [NaN, Infinity, -Infinity, 2 ** 64, -(2 ** 64), '12', true][Math.floor(next() * 7)],
  ];
  return kinds[Math.floor(next() * kinds.length)]();
}

test('property: a value is refused exactly when it is no whole number in range, and taken otherwise', () => {
  const next = generator(20261221);
  const whole = (v, least, most) => Number.isInteger(v) && v >= least && v <= most;
  // What a value that is taken must give: the same finds for any piece size
  // and the same patch target for any limit it fits; the plan for a room.
  const finds = JSON.stringify(vokt.scan(sample));
  const target = vokt.applyPatch(sample, patch);
  const checks = {
    pieceSize: (got) => assert.equal(JSON.stringify(got), finds),
    maxTargetSize: (got) => assert.deepEqual(got, target),
  };
  for (const [name, { call, least, most }] of Object.entries(options)) {
    for (let i = 0; i < 40; ++i) {
      const value = anyValue(next, least, most);
      let outcome;
      try {
        outcome = { value: call(value) };
      } catch (e) {
        outcome = { error: e };
      }
      const what = `${name} ${String(value)}`;
      const key = name.split(' ').pop();
      const asOption = (e) => refused(e) && e.message.startsWith(`${key} `);
      if (!whole(value, least, most)) {
        assert.ok(outcome.error && asOption(outcome.error), `${what}: not refused as an option`);
        continue;
      }
      // Taken: any refusal is about the work (a room too small, a target
      // over its limit), never about the option itself.
      if (outcome.error) {
        assert.ok(refused(outcome.error) && !asOption(outcome.error),
          `${what}: refused as an option: ${outcome.error.message}`);
      } else if (checks[name]) {
        checks[name](outcome.value);
      }
    }
  }
});
