// The codec for JavaScript, in node and in browsers:
//
//   import * as vokt from './vokt.mjs';
//   const stream = vokt.pack(bytes, { smallest: true });
//   const back = vokt.unpack(image, 0x2000);
//   const fix = vokt.createPatch(original, edited, { format: 'bps' });
//   const table = vokt.readTable(tblText);
//   const script = table.dump(block, { pointers: { at: 0, count: 8, format: 'le16' } });
//
// Importing it instantiates the WebAssembly codec once (it is inside
// vokt_wasm.mjs; nothing is fetched). The calls are synchronous; each takes
// and returns Uint8Arrays and throws a VoktError with the codec's text for a
// failure. vokt_api.mjs, patch_api.mjs, insert.mjs and game_text.mjs say what each call
// promises.
import createVoktWasm from './vokt_wasm.mjs';
import { bindCodec } from './vokt_api.mjs';
import { bindPatches } from './patch_api.mjs';
import { bindGameText } from './game_text.mjs';
import { insert as insertWith, planInsert as planInsertWith } from './insert.mjs';

export {
  VoktError, MAX_PACKED_SIZE, MAX_UNPACKED_SIZE,
} from './vokt_api.mjs';
export { offsetText } from './text.mjs';
export { MAX_PATCH_TARGET } from './patch_api.mjs';
export { problemText } from './game_text.mjs';

const wasm = await createVoktWasm();
const codec = bindCodec(wasm);
export const { createPatch, applyPatch, describePatch } = bindPatches(wasm);
export const { readTable } = bindGameText(wasm);
export const {
  pack, unpack, unpackStream, packedSize, readLength, info, planStream, scan, scanner, defaultMinSize,
} = codec;
export { parseOffset, parseByteValue, parseCount, MAX_ROOM } from './numbers.mjs';
export const planInsert = (...args) => planInsertWith(codec, ...args);
export const insert = (...args) => insertWith(codec, ...args);
