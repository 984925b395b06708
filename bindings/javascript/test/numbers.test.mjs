// The numbers typed into the page, read by numbers.mjs, held against
// quorvane's own reading of the same text: what quorvane refuses as a usage
// error (status 2) the module refuses, and what it takes the module takes
// as the same number (quorvane's dry run and unpack say which).
//   VOKT_JS_MODULE=.../vokt.mjs VOKT_QUORVANE=.../quorvane node --test bindings/javascript/test/
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const quorvane = process.env.VOKT_QUORVANE ?? resolve(root, 'build/quorvane');
const vokt = await import(pathToFileURL(modulePath).href);

const work = mkdtempSync(join(tmpdir(), 'vokt-numbers-'));
after(() => rmSync(work, { recursive: true, force: true }));
copyFileSync(resolve(root, 'samples/marrowfen.bin'), join(work, 'image.bin'));
const run = (...args) => spawnSync(quorvane, args, { cwd: work, encoding: 'utf8' });
writeFileSync(join(work, 'plain.bin'), run('unpack', 'image.bin', '0x2000', '-o', '-').stdout);

// (An empty field is no value: the default, in quorvane as on the page.)
const texts = ['1e3', '0', '1', '70000', '65535', '65536', '0x200', '0X1ff', '0x', '$200', ' 512', '512 ', '+512',
  '-5', '5.0', '2a', 'ff', '100', '$2A', '0x2a', ' +$2A', '+0x2000', '2000', '$', 'zz', '0x10000000',
  '268435456', '268435457', '00000000000000000002000', '10000000000000000', 'FFFFFFFFFFFFFFFF'];

// Each field: quorvane's command for the text, the module's reading, and
// the number quorvane took, read from what it says.
const fields = {
  room: {
    cli: (t) => run('insert', 'image.bin', '0x2000', 'plain.bin', '--room', t, '--dry-run'),
    read: (t) => vokt.parseCount(t, 'The room', 1, vokt.MAX_ROOM),
    took: (r) => Number(/(?:the room of|--room) (\d+)/.exec(r.stdout + r.stderr)?.[1]),
  },
  'smallest size': {
    cli: (t) => run('scan', 'image.bin', '--min-size', t, '--json'),
    read: (t) => vokt.parseCount(t, 'The smallest size', 1, 65535),
    took: null,
  },
  fill: {
    cli: (t) => run('insert', 'image.bin', '0x2000', 'plain.bin', '--room', '400', '--fill', t, '--dry-run'),
    read: (t) => vokt.parseByteValue(t, 'The fill byte'),
    took: (r) => parseInt(/set to 0x([0-9A-F]{2})/.exec(r.stdout)[1], 16),
  },
  offset: {
    cli: (t) => run('unpack', 'image.bin', t, '-o', '-'),
    read: (t) => vokt.parseOffset(t),
    took: null,
  },
};

test('each field refuses what quorvane refuses and takes what it takes, as the same number', () => {
  for (const [name, { cli, read, took }] of Object.entries(fields)) {
    for (const text of texts) {
      const r = cli(text);
      let value = null;
      try {
        value = read(text);
      } catch (e) {
        assert.ok(e instanceof RangeError && e.message.includes(`"${text}"`), `${name} "${text}": ${e}`);
      }
      assert.equal(value === null, r.status === 2, `${name} "${text}": module ${value}, quorvane ${r.status} ${r.stderr}`);
      if (value !== null && took) assert.equal(value, took(r), `${name} "${text}": ${r.stdout}${r.stderr}`);
    }
  }
  // The offsets quorvane takes: the one the sample's stream is at, spelled
  // each way, gives its bytes.
  for (const text of ['2000', '$2000', '0x2000', ' +$2000', '00000000000000000002000']) {
    assert.equal(vokt.parseOffset(text), 0x2000n, text);
    assert.equal(run('unpack', 'image.bin', text, '-o', '-').status, 0, text);
  }
});

test('the default smallest size is the library\'s, as quorvane scan says it', () => {
  const help = run('scan', '--help').stdout;
  assert.equal(vokt.defaultMinSize, Number(/\(default (\d+)\)/.exec(help)[1]));
});
