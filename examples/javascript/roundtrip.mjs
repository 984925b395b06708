// Packs a text into one stream and unpacks it again, through vokt.mjs
// (run it beside the built module: build-wasm/bindings/javascript/).
import * as vokt from './vokt.mjs';

const text = new TextEncoder().encode('ABCDABCDXYXYXYABCD, and ABCDABCD once more');
const packed = vokt.pack(text);
const image = new Uint8Array([...packed, ...new TextEncoder().encode('bytes after the stream')]);
const { bytes, consumed } = vokt.unpackStream(image, 0);
if (bytes.length !== text.length || !bytes.every((b, i) => b === text[i])) throw new Error('not the same');
console.log(`vokt.mjs: ${text.length} bytes packed into ${consumed} and back`);

try {
  vokt.unpack(packed.subarray(0, 5));
} catch (e) {
  console.log(`cut short: ${e.status} (${e.code}) - ${e.message}`);
}
