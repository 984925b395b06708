// Builds the page: one HTML file with everything inside, so that it works
// from file:// (where a page may load no other file) and from any static
// host, offline.
//
//   node web/build.mjs CODEC_DIR OUT.html
//
// CODEC_DIR is the WebAssembly build's bindings/javascript folder. The
// worker's script (the classic-script codec, text.mjs, vokt_api.mjs,
// patch_api.mjs, insert.mjs and worker.js) goes into a <script
// type="text/plain"> that the page starts as a worker from a Blob; the
// page's own script gets text.mjs (the one home of the messages' formats)
// and page.js; the style sheet goes inline. ES module words are taken out
// of the modules, which import nothing but each other.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// 400 KB: the page of today (about 300 KB: the codec, the table, the map,
// insert and patches) and room for what it is still to gain, such as a
// text editor, so that a change does not break the build by a few bytes.
const MAX_BYTES = 400 * 1000;
const [codecDir, out] = process.argv.slice(2);
if (!codecDir || !out) {
  console.error('usage: node web/build.mjs CODEC_DIR OUT.html');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

// An ES module as a classic script's text: no imports, no export words.
function asScript(path) {
  const lines = read(path).split('\n').filter((line) => !/^import\s/.test(line));
  const text = lines.map((line) => line.replace(/^export\s+/, '')).join('\n');
  if (/^\s*(import|export)\b/m.test(text)) throw new Error(`${path}: an import or export left over`);
  return text;
}
// Text that may stand inside a <script> element.
function inScript(text) {
  return text.replaceAll('</script', '<\\/script').replaceAll('<!--', '<\\!--');
}
const scope = (...parts) => `(function () {\n'use strict';\n${parts.join('\n')}\n})();`;

const worker = [
  read(join(codecDir, 'vokt_wasm_classic.js')),
  scope(...['text.mjs', 'vokt_api.mjs', 'patch_api.mjs', 'insert.mjs'].map((f) => asScript(join(codecDir, f))), read(join(here, 'worker.js'))),
].join('\n');
const page = scope(asScript(join(codecDir, 'text.mjs')), read(join(here, 'page.js')));

const html = read(join(here, 'index.html'))
  .replace('/*@STYLE@*/', () => read(join(here, 'page.css')))
  .replace('/*@WORKER@*/', () => inScript(worker))
  .replace('/*@SCRIPT@*/', () => inScript(page));
const bytes = Buffer.byteLength(html);
if (bytes > MAX_BYTES) {
  console.error(`${out}: ${bytes} bytes, more than the ${MAX_BYTES} a page may have`);
  process.exit(1);
}
writeFileSync(out, html);
console.log(`${out}: ${bytes} bytes`);
