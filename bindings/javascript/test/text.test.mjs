// Game text in JavaScript against quorvane text itself: on the shipped text
// sample, the module's dump must be `quorvane text dump`'s script and its
// encode `quorvane text encode`'s block, byte for byte, and its refusals
// must name the line, column and words quorvane names.
//   VOKT_JS_MODULE=.../vokt.mjs VOKT_QUORVANE=.../quorvane node --test bindings/javascript/test/
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const modulePath = process.env.VOKT_JS_MODULE ?? resolve(root, 'build-wasm/bindings/javascript/vokt.mjs');
const quorvane = process.env.VOKT_QUORVANE ?? resolve(root, 'build/quorvane');
const vokt = await import(pathToFileURL(modulePath).href);

const IMAGE = 'marrowfen-text.bin';
const TABLE = 'marrowfen.tbl';
const OFFSET = 0x1000;
const image = new Uint8Array(readFileSync(resolve(root, 'samples', IMAGE)));
const tableText = readFileSync(resolve(root, 'samples', TABLE), 'utf8');
const block = vokt.unpack(image, OFFSET);
const POINTERS = { at: 0, count: 8, format: 'le16' };
const POINTERS_TEXT = '0,8,le16';

// Runs quorvane in a folder holding the sample, its table and `files`;
// returns its status, stdout as bytes and stderr.
function runQuorvane(args, files = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'vokt-text-'));
  try {
    writeFileSync(join(dir, IMAGE), image);
    writeFileSync(join(dir, TABLE), tableText);
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
    const run = spawnSync(quorvane, args, { cwd: dir });
    return { status: run.status, stdout: new Uint8Array(run.stdout), stderr: run.stderr.toString() };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
function quorvaneDump(format, pointers) {
  const args = ['text', 'dump', IMAGE, '0x1000', '--table', TABLE, '--format', format];
  if (pointers) args.push('--pointers', POINTERS_TEXT);
  const run = runQuorvane(args);
  assert.equal(run.status, 0, run.stderr);
  return new TextDecoder().decode(run.stdout);
}
// The header quorvane's dump writes for these arguments.
const headerOf = (pointers) => ({
  image: IMAGE, offset: '0x1000', table: TABLE, ...(pointers ? { pointers: POINTERS_TEXT } : {}),
});

const table = vokt.readTable(tableText);
const original = (format) => table.dump(block, { format, pointers: POINTERS, header: headerOf(true) });

test('a dump is quorvane text dump\'s script, byte for byte', () => {
  for (const [format, pointers] of [['txt', true], ['po', true], ['txt', false], ['po', false]]) {
    const script = table.dump(block, { format, pointers: pointers ? POINTERS : null, header: headerOf(pointers) });
    assert.equal(script, quorvaneDump(format, pointers), `${format}, pointers ${pointers}`);
  }
});

// Edits of the dumped scripts, each encoded by the module and by quorvane
// (with and without --into) to the same block.
const longer = 'Take the reed boat north, past the drowned chapel, and do not look back.<end>';
const edits = [
  { name: 'txt unchanged', format: 'txt', edit: (s) => s },
  { name: 'txt, one string longer', format: 'txt',
    edit: (s) => s.replace(/^Take the reed boat north\.<end>$/m, longer) },
  { name: 'txt, a string split over lines and shorter', format: 'txt',
    edit: (s) => s.replace(/^Take the reed boat north\.<end>$/m, 'Go\nnorth.<end>') },
  { name: 'po, one msgstr filled', format: 'po',
    edit: (s) => s.replace('msgid "Take the reed boat north.<end>"\nmsgstr ""', `msgid "Take the reed boat north.<end>"\nmsgstr "${longer}"`) },
];

test('an encoded script is quorvane text encode\'s block, byte for byte', () => {
  for (const { name, format, edit } of edits) {
    const script = edit(original(format));
    if (name !== 'txt unchanged') assert.notEqual(script, original(format), `${name}: the edit took`);
    const file = `script.${format}`;
    for (const into of [true, false]) {
      const args = ['text', 'encode', file, '--table', TABLE, '--pointers', POINTERS_TEXT];  // po by its name
      if (into) args.push('--into', IMAGE, '0x1000');
      const run = runQuorvane(args, { [file]: script });
      assert.equal(run.status, 0, `${name}: ${run.stderr}`);
      const made = table.encode(script, { format, pointers: POINTERS, old: into ? block : null });
      assert.deepEqual(made, run.stdout, `${name}, --into ${into}`);
    }
  }
  // The unchanged script comes back as the very block it was dumped from.
  assert.deepEqual(table.encode(original('txt'), { pointers: POINTERS, old: block }), block);
});

test('refusals name the line, column and words quorvane names, and make nothing', () => {
  const cases = [
    { name: 'a character the table cannot encode', file: 'bad.txt',
      run: (bytes) => table.encode(bytes, { pointers: POINTERS, old: block }),
      args: ['text', 'encode', 'bad.txt', '--table', TABLE, '--pointers', POINTERS_TEXT, '--into', IMAGE, '0x1000'],
      bytes: original('txt').replace(/^Take the reed boat north\.<end>$/m, 'Take the reed boat ~north.<end>'),
      status: 'BadScript', where: { line: 14, column: 20 } },
    { name: 'a command a txt script does not have', file: 'bad.txt',
      run: (bytes) => table.encode(bytes, { pointers: POINTERS }),
      args: ['text', 'encode', 'bad.txt', '--table', TABLE, '--pointers', POINTERS_TEXT],
      bytes: original('txt').replace('#STRING 3 ', '#STRANG 3 '), status: 'BadScript' },
    { name: 'a table with a key of odd digits', file: 'bad.tbl',
      run: (bytes) => vokt.readTable(bytes),
      args: ['text', 'dump', IMAGE, '0x1000', '--table', 'bad.tbl'],
      bytes: '41=A\n4=B\n', status: 'BadTable', where: { line: 2, column: 1 } },
  ];
  for (const c of cases) {
    const run = runQuorvane(c.args, { [c.file]: c.bytes });
    assert.notEqual(run.status, 0, c.name);
    assert.throws(() => c.run(c.bytes), (e) => {
      assert.equal(e.name, 'VoktError', c.name);
      assert.equal(e.status, c.status, c.name);
      if (c.where) assert.deepEqual({ line: e.problems[0].line, column: e.problems[0].column }, c.where, c.name);
      // quorvane says each problem as "quorvane: text ...: FILE:LINE:COLUMN:
      // message", the first of them first.
      const words = run.stderr.trim().split('\n').map((line) => line.replace(/^quorvane: [a-z ]+: /, ''));
      assert.deepEqual(e.problems.map((p) => `${c.file}:${vokt.problemText(p)}`), words, c.name);
      assert.equal(`${c.file}:${e.message}`, words[0], c.name);
      return true;
    }, c.name);
  }
});

test('a pointer table outside the block is refused, and bad arguments are named', () => {
  assert.throws(() => table.dump(block, { pointers: { at: block.length, count: 2, format: 'le16' } }),
    (e) => e.status === 'BadBlock' && e.problems.length === 1 && e.problems[0].line === 0);
  assert.throws(() => table.dump(block, { pointers: { at: 0, count: 8, format: 'le12' } }),
    /pointer format le12 is none of le16, be16, le24, be24, le32, be32/);
  assert.throws(() => table.dump(block, { format: 'csv' }), /script format csv is none of txt, po/);
  const freed = vokt.readTable(tableText);
  freed.free();
  assert.throws(() => freed.dump(block), /the table was freed/);
});
