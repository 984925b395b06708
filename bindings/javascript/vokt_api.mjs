// The codec's JavaScript interface over its WebAssembly module.
//
// Every call copies its bytes into the module's memory, calls one of the
// library's C calls (vokt.h, vokt_insert.h; the scan and the walk still
// through wasm_exports.cpp) and copies the result out into a new
// Uint8Array, so a caller never holds a view into memory that the module
// may move when it grows. A status other than Ok becomes a VoktError whose message is the
// codec's own text for it. Nothing here keeps state but the module itself:
// one bound codec serves one thread (a page's Web Worker, node's main
// thread).
//
// The module depends on nothing but text.mjs, so the web page's build puts
// the two into its worker as they are, with only the module words taken out.
import { offsetText } from './text.mjs';

// The codec's limits: a stream unpacks to 1..65535 bytes and takes at most
// 65535 of its own.
export const MAX_UNPACKED_SIZE = 65535;
export const MAX_PACKED_SIZE = 65535;
// Neighbouring pieces of an image scanned apart must share this many bytes.
export const SCAN_OVERLAP = MAX_PACKED_SIZE - 1;
// The smallest unpacked size a scan lists unless told otherwise, as
// quorvane scan's --min-size.
export const DEFAULT_MIN_SIZE = 32;

// The pieces an image of `total` bytes is judged in by scanPiece, each
// sharing SCAN_OVERLAP bytes with the next: yields { base, end, last }, and
// takes back, through next(judged), how many offsets the piece judged,
// which is where the next piece starts. The scan below and the page's
// worker both walk an image so.
export function* scanPieces(total, pieceSize) {
  for (let base = 0; ;) {
    const end = Math.min(total, base + pieceSize + SCAN_OVERLAP);
    const last = end === total;
    const judged = yield { base, end, last };
    if (last) return;
    base += judged;
  }
}

const STATUS_NAMES = [
  'Ok', 'CutShort', 'Endless', 'DestinationTooSmall', 'EmptyInput', 'InputTooLarge',
  'StreamTooLong', 'SourceTooShort', 'OutOfMemory',
];
const REPACKS = { 1: 'no', 2: 'smallest', 3: 'classic' };
// vokt_insert.h's modes, by their numbers, and the size_t fields of its
// vokt_insert_plan, in order (size_t is 4 bytes in the module).
const INSERT_MODES = ['greedy', 'smallest', 'auto'];
const PLAN_FIELDS = 11;
// The doubles of one stream in the module's lists (wasm_exports.cpp).
const FOUND_FIELDS = 10;

// A failed call. `status` names the codec's status ('CutShort', ...) and
// `code` is its number (vokt.h's VOKT_CUT_SHORT and so on), or both are null
// for a refusal of this interface's own (a stream that decodes to other than
// its header's size, a bad argument).
export class VoktError extends Error {
  constructor(message, status = null) {
    super(message);
    this.name = 'VoktError';
    this.status = status;
    this.code = status === null ? null : STATUS_NAMES.indexOf(status);
  }
}

// `value` when it is a whole number from `least` to `most`; otherwise a
// VoktError naming the option, as the command line refuses a count out of
// its range.
export function wholeNumber(value, name, least, most) {
  if (!Number.isInteger(value) || value < least || value > most) {
    throw new VoktError(`${name} ${String(value)} is not a whole number from ${least} to ${most}`);
  }
  return value;
}

// A find's confidence as quorvane scan words it: a stream a packer writes
// again is sure; otherwise more tokens make chance less likely.
export function confidenceWord(stream) {
  if (stream.repacks !== 'no') return 'high';
  return stream.tokens >= 16 ? 'medium' : 'low';
}

// The bytes of a typed array or ArrayBuffer, as a Uint8Array over them.
export function asBytes(bytes, what) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError(`${what} must be a Uint8Array, another typed array or an ArrayBuffer`);
}

function asOffset(offset, length) {
  if (!Number.isSafeInteger(offset) || offset < 0) {
    throw new RangeError(`offset ${offset} is not a whole number of 0 or more`);
  }
  if (offset >= length) {
    throw new VoktError(`offset ${offsetText(offset)} is at or past the end of the ${length} bytes given`);
  }
  return offset;
}

// Binds the interface to an instantiated module (createVoktWasm's result).
export function bindCodec(wasm) {
  const results = () => new Float64Array(wasm.HEAPU8.buffer, wasm._vokt_js_results(), 16);
  // The C calls' result pointers (size_t, 4 bytes each), kept for the
  // module's life, and a packer whose working memory packing reuses.
  const outs = wasm._malloc(16);
  const packer = wasm._vokt_packer_new();
  if (outs === 0 || packer === 0) check(8);
  const out = (i) => new Uint32Array(wasm.HEAPU8.buffer, outs, 4)[i];

  // Runs fn(pointer) with n bytes of the module's memory, then frees them.
  function withRoom(n, fn) {
    const p = wasm._malloc(Math.max(n, 1));
    if (p === 0) check(8);
    try {
      return fn(p);
    } finally {
      wasm._free(p);
    }
  }
  // Runs fn(pointer) with `bytes` copied into the module, then frees them.
  function withBytes(bytes, fn) {
    return withRoom(bytes.length, (p) => {
      wasm.HEAPU8.set(bytes, p);
      return fn(p);
    });
  }
  function check(status) {
    if (status !== 0) {
      throw new VoktError(wasm.UTF8ToString(wasm._vokt_status_text(status)), STATUS_NAMES[status] ?? null);
    }
  }
  // At most the bytes one stream can take, from `offset` on.
  const streamWindow = (bytes, offset) => bytes.subarray(offset, Math.min(bytes.length, offset + MAX_PACKED_SIZE));

  // The stream the bytes pack to: greedy (byte for byte the classic packer's)
  // or, with {smallest: true}, the shortest the format allows. Throws
  // VoktError EmptyInput, InputTooLarge or StreamTooLong.
  function pack(bytes, { smallest = false } = {}) {
    const plain = asBytes(bytes, 'the bytes to pack');
    const cap = wasm._vokt_pack_bound(plain.length);
    return withBytes(plain, (src) => withRoom(cap, (dst) => {
      check(wasm._vokt_packer_pack(packer, src, plain.length, dst, cap, smallest ? 1 : 0, outs));
      return wasm.HEAPU8.slice(dst, dst + out(0));
    }));
  }

  // The stream at `offset` of the bytes (an image, or one stream), decoded:
  // { bytes, consumed } where consumed is the stream's own length. Throws
  // VoktError CutShort or Endless, or (status null, with the sizes in
  // `decoded` and `header`) when the stream decodes to other than the
  // unpacked size of its header: no clean stream there.
  function unpackStream(image, offset = 0) {
    const all = asBytes(image, 'the image');
    const src = streamWindow(all, asOffset(offset, all.length));
    return withBytes(src, (s) => withRoom(MAX_UNPACKED_SIZE + 1, (dst) => {
      const header = wasm._vokt_unpacked_size(s, src.length, outs) === 0 ? out(0) : 0;
      check(wasm._vokt_unpack(s, src.length, dst, MAX_UNPACKED_SIZE + 1, outs, outs + 4));
      const [written, consumed] = [out(0), out(1)];
      if (written !== header || written === 0) {
        const e = new VoktError(`the stream at ${offsetText(offset)} decodes to ${written} bytes ` +
                                `where its header says ${header}: no clean packed stream there`);
        throw Object.assign(e, { decoded: written, header });
      }
      return { bytes: wasm.HEAPU8.slice(dst, dst + written), consumed };
    }));
  }

  // The bytes the stream at `offset` unpacks to (see unpackStream).
  function unpack(image, offset = 0) {
    return unpackStream(image, offset).bytes;
  }

  // How many bytes the stream at `offset` takes, decoding it without keeping
  // its output. Throws VoktError CutShort or Endless.
  function packedSize(image, offset = 0) {
    const all = asBytes(image, 'the image');
    const src = streamWindow(all, asOffset(offset, all.length));
    return withBytes(src, (s) => {
      check(wasm._vokt_packed_size(s, src.length, outs));
      return out(0);
    });
  }

  // What the stream at `offset` holds and how it was made, as quorvane info
  // tells it; with {tokens: true} also every token ({kind: 'run'|'match',
  // position, length, source}). Throws as unpackStream does, and VoktError
  // (status null) when the stream breaks the format's rules.
  function info(image, offset = 0, { tokens = false } = {}) {
    const all = asBytes(image, 'the image');
    const src = streamWindow(all, asOffset(offset, all.length));
    const { bytes: plain, consumed } = unpackStream(all, offset);
    const walk = withBytes(src, (s) => {
      const status = wasm._vokt_js_walk(s, src.length, tokens ? 1 : 0);
      if (status === 8) check(8);
      const r = Array.from(results().subarray(0, 9));
      const list = [];
      const t = new Float64Array(wasm.HEAPU8.buffer, wasm._vokt_js_tokens(), r[8] * 4);
      for (let i = 0; i < r[8]; ++i) {
        list.push({ kind: t[i * 4] ? 'match' : 'run', position: t[i * 4 + 1], length: t[i * 4 + 2], source: t[i * 4 + 3] });
      }
      return { status, r, list };
    });
    if (walk.status !== 0 || walk.r[4] !== consumed) {
      throw new VoktError(`the stream at ${offsetText(offset)} decodes, but breaks the format's rules ` +
                          '(a match from bytes not yet written, or literals past the literal area): ' +
                          'it was not made by a packer');
    }
    const greedy = pack(plain);
    const smallest = pack(plain, { smallest: true });
    const [unpackedSize, literalArea, literalBytes, bitStream, , literalRuns, matches, matchBytes] = walk.r;
    const original = src.subarray(0, consumed);
    const greedyExact = readLength(greedy) === consumed && original.every((b, i) => b === greedy[i]);
    const result = {
      offset,
      header: { unpackedSize, literalLengthField: src[2] << 8 | src[3] },
      packedSize: consumed,
      unpackedSize: plain.length,
      literalArea,
      bitStream,
      literalRuns,
      literalBytes,
      matches,
      matchBytes,
      greedyExact,
      greedySize: greedy.length,
      smallestSize: smallest.length,
    };
    if (tokens) result.tokens = walk.list;
    return result;
  }

  // The bytes of a stream that decoding reads: its length, or one less when
  // its last byte holds only the trailing bit no decoder reads.
  function readLength(stream) {
    return packedSize(stream, 0);
  }

  // The insert plan of `bytes` for a room of `room` bytes (vokt_insert.h):
  // packed in `mode` ('greedy', 'smallest', or 'auto': greedy when that fits
  // the room, else smallest), and whether and how the stream goes in, with
  // `filling` when the room after the stream is to be set to a fill byte.
  // Returns { mode: 'greedy'|'smallest', stream, needed (the bytes of it a
  // decoder reads), fits, streamBytes (those written), span (the bytes
  // written from the room's start), after, over, and for a greedy stream
  // that does not fit, smallest: { needed, fits } (else null) }. Throws
  // VoktError for a bad mode or room, or bytes no stream can hold.
  function planStream(bytes, { mode = 'greedy', room, filling = false } = {}) {
    const plain = asBytes(bytes, 'the bytes to insert');
    const m = INSERT_MODES.indexOf(mode);
    if (m < 0) throw new VoktError(`mode ${String(mode)} is none of ${INSERT_MODES.join(', ')}`);
    wholeNumber(room, 'room', 1, 0xFFFFFFFF);
    const cap = wasm._vokt_pack_bound(plain.length);
    return withBytes(plain, (src) => withRoom(cap, (dst) => withRoom(PLAN_FIELDS * 4, (p) => {
      check(wasm._vokt_plan_insert(src, plain.length, m, room, filling ? 1 : 0, dst, cap, p));
      const f = new Uint32Array(wasm.HEAPU8.buffer, p, PLAN_FIELDS);
      return {
        mode: INSERT_MODES[f[0]], stream: wasm.HEAPU8.slice(dst, dst + f[1]), needed: f[2], fits: f[3] === 1,
        streamBytes: f[4], span: f[5], after: f[6], over: f[7],
        smallest: f[8] === 1 ? { needed: f[9], fits: f[10] === 1 } : null,
      };
    })));
  }

  // Judges the offsets of one piece of an image, as vokt::ScanPiece does in
  // one thread: `piece` holds the image's bytes from `base` on; unless
  // `last`, its final SCAN_OVERLAP offsets are left to the next piece, which
  // starts at base + piece.length - SCAN_OVERLAP. Returns { streams, judged };
  // the streams are candidates of every size, to be put through
  // resolveOverlaps once the whole image is judged.
  function scanPiece(piece, base, last) {
    const data = asBytes(piece, 'the piece');
    return withBytes(data, (p) => {
      check(wasm._vokt_js_scan_piece(p, data.length, base, last ? 1 : 0));
      const judged = results()[1];
      return { streams: foundStreams(), judged };
    });
  }

  // Of candidates that share bytes, keeps those vokt::ResolveOverlaps keeps
  // (a stream inside another's literal area with nested: true and outer: the
  // other's offset), then those of at least minSize unpacked bytes, sorted by
  // offset.
  function resolveOverlaps(streams, { minSize = DEFAULT_MIN_SIZE } = {}) {
    wholeNumber(minSize, 'minSize', 1, MAX_UNPACKED_SIZE);
    const flat = new Float64Array(streams.length * FOUND_FIELDS);
    streams.forEach((s, i) => flat.set([s.offset, s.packedSize, s.unpackedSize, s.tokens, s.confidenceLevel,
      s.literalSize, 0, 0, s.cutShort ? 1 : 0, s.missing ?? 0], i * FOUND_FIELDS));
    return withBytes(new Uint8Array(flat.buffer), (p) => {
      check(wasm._vokt_js_resolve(p, streams.length, minSize));
      return foundStreams();
    });
  }

  function foundStreams() {
    const n = results()[0];
    const f = new Float64Array(wasm.HEAPU8.buffer, wasm._vokt_js_found(), n * FOUND_FIELDS);
    const streams = [];
    for (let i = 0; i < n; ++i) {
      const at = i * FOUND_FIELDS;
      const s = {
        offset: f[at],
        packedSize: f[at + 1],
        unpackedSize: f[at + 2],
        tokens: f[at + 3],
        confidenceLevel: f[at + 4],
        repacks: REPACKS[f[at + 4]],
        literalSize: f[at + 5],
        nested: f[at + 6] !== 0,
        outer: f[at + 7],
        cutShort: f[at + 8] !== 0,
        missing: f[at + 9],
      };
      s.confidence = confidenceWord(s);
      streams.push(s);
    }
    return streams;
  }

  // Every stream in the image, as quorvane scan finds them: an array of
  // { offset, packedSize, unpackedSize, tokens, repacks: 'classic'|'smallest'|
  // 'no', confidence: 'high'|'medium'|'low', literalSize, nested, outer,
  // cutShort, missing } by offset (for a stream cut short by the image's end,
  // packedSize counts the bytes there are and missing the bytes lacking at
  // least; it cannot be unpacked). The image is judged in pieces of `pieceSize` bytes; onProgress(judged, total) is called after
  // each one. Throws VoktError OutOfMemory.
  function scan(image, { minSize = DEFAULT_MIN_SIZE, onProgress = null, pieceSize = 8 << 20 } = {}) {
    const all = asBytes(image, 'the image');
    wholeNumber(minSize, 'minSize', 1, MAX_UNPACKED_SIZE);
    wholeNumber(pieceSize, 'pieceSize', 1, 2 ** 31);
    const candidates = [];
    const pieces = scanPieces(all.length, pieceSize);
    for (let piece = pieces.next(); !piece.done;) {
      const { base, end, last } = piece.value;
      const { streams, judged } = scanPiece(all.subarray(base, end), base, last);
      candidates.push(...streams);
      if (onProgress) onProgress(base + judged, all.length);
      piece = pieces.next(judged);
    }
    return resolveOverlaps(candidates, { minSize });
  }

  return { pack, unpack, unpackStream, packedSize, readLength, info, planStream, scan, scanPiece, resolveOverlaps };
}
