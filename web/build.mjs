// Builds the page: one HTML file with everything inside, so that it works
// from file:// (where a page may load no other file) and from any static
// host, offline.
//
//   node web/build.mjs CODEC_DIR OUT.html
//
// CODEC_DIR is the WebAssembly build's bindings/javascript folder. The
// worker's script (the classic-script codec and its WebAssembly, gzipped,
// text.mjs, vokt_api.mjs, patch_api.mjs, insert.mjs, game_text.mjs and
// worker.js) goes into a <script type="text/plain"> that the page starts as
// a worker from a Blob; the page's own script gets text.mjs (the one home of
// the messages' formats), numbers.mjs (quorvane's rules for typed numbers),
// text_editor.js (game text) and page.js; the style
// sheet goes inline. It prints what each part costs of the page's bytes, so
// that the budget is watched where it is spent. ES module words are taken out
// of the modules, which import nothing but each other.
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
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

// Each part's text, by the name it is reported under.
const parts = new Map();
const part = (name, text) => {
  parts.set(name, (parts.get(name) ?? 0) + Buffer.byteLength(text));
  return text;
};
// The WebAssembly, gzipped and in base64: the worker inflates it with the
// browser's own DecompressionStream and hands it to createVoktWasm.
const wasm = gzipSync(readFileSync(join(codecDir, 'vokt_wasm_classic.wasm')), { level: 9 }).toString('base64');
const worker = [
  part('its emscripten loader', read(join(codecDir, 'vokt_wasm_classic.js'))),
  scope(part('the WebAssembly codec (gzip, base64)', `const VOKT_WASM_GZIP = '${wasm}';`),
    ...['text.mjs', 'vokt_api.mjs', 'patch_api.mjs', 'insert.mjs', 'game_text.mjs'].map((f) => part('the codec\'s JavaScript interface', asScript(join(codecDir, f)))),
    part('worker.js', read(join(here, 'worker.js')))),
].join('\n');
// text_editor.js before page.js, which sets the page up as its last step.
const page = scope(...['text.mjs', 'numbers.mjs'].map((f) => part('the page\'s shared modules', asScript(join(codecDir, f)))),
  part('text_editor.js', read(join(here, 'text_editor.js'))), part('page.js', read(join(here, 'page.js'))));

const shell = read(join(here, 'index.html'));
part('index.html', shell);
const html = shell
  .replace('/*@STYLE@*/', () => part('page.css', read(join(here, 'page.css'))))
  .replace('/*@WORKER@*/', () => inScript(worker))
  .replace('/*@SCRIPT@*/', () => inScript(page));
const bytes = Buffer.byteLength(html);
for (const [name, n] of parts) console.log(`  ${String(n).padStart(7)} bytes  ${name}`);
if (bytes > MAX_BYTES) {
  console.error(`${out}: ${bytes} bytes, more than the ${MAX_BYTES} a page may have`);
  process.exit(1);
}
writeFileSync(out, html);
console.log(`${out}: ${bytes} bytes`);
