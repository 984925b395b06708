// The codec's JavaScript interface over its WebAssembly module.
//
// Every call copies its bytes into the module's memory, calls one export of
// wasm_exports.cpp and copies the result out into a new Uint8Array, so a
// caller never holds a view into memory that the module may move when it
// grows. A status other than Ok becomes a VoktError whose message is the
// codec's own text for it. Nothing here keeps state but the module itself:
// one bound codec serves one thread (a page's Web Worker, node's main
// thread).
//
// The module depends on nothing outside itself, so the web page's build puts
// this file into its worker as it is, with only the `export` words taken out.

// The codec's limits: a stream unpacks to 1..65535 bytes and takes at most
// 65535 of its own.
export const MAX_UNPACKED_SIZE = 65535;
export const MAX_PACKED_SIZE = 65535;
// Neighbouring pieces of an image scanned apart must share this many bytes.
export const SCAN_OVERLAP = MAX_PACKED_SIZE - 1;

const STATUS_NAMES = [
  'Ok', 'CutShort', 'Endless', 'DestinationTooSmall', 'EmptyInput', 'InputTooLarge',
  'StreamTooLong', 'SourceTooShort', 'OutOfMemory',
];
const REPACKS = { 1: 'no', 2: 'smallest', 3: 'classic' };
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

// "0x2000": upper-case hex digits, at least four, as quorvane writes offsets.
export function offsetText(offset) {
  return '0x' + offset.toString(16).toUpperCase().padStart(4, '0');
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

  // Runs fn(pointer) with n bytes of the module's memory, then frees them.
  function withRoom(n, fn) {
    const p = wasm._vokt_js_alloc(n);
    if (p === 0) check(8);
    try {
      return fn(p);
    } finally {
      wasm._vokt_js_free(p);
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
      throw new VoktError(wasm.UTF8ToString(wasm._vokt_js_status_text(status)), STATUS_NAMES[status] ?? null);
    }
  }
  // At most the bytes one stream can take, from `offset` on.
  const streamWindow = (bytes, offset) => bytes.subarray(offset, Math.min(bytes.length, offset + MAX_PACKED_SIZE));

  // The stream the bytes pack to: greedy (byte for byte the classic packer's)
  // or, with {smallest: true}, the shortest the format allows. Throws
  // VoktError EmptyInput, InputTooLarge or StreamTooLong.
  function pack(bytes, { smallest = false } = {}) {
    const plain = asBytes(bytes, 'the bytes to pack');
    if (plain.length === 0) check(4);
    if (plain.length > MAX_UNPACKED_SIZE) check(5);
    const cap = plain.length + Math.floor(plain.length / 32) + 16;
    return withBytes(plain, (src) => withRoom(cap, (dst) => {
      check(wasm._vokt_js_pack(src, plain.length, dst, cap, smallest ? 1 : 0));
      return wasm.HEAPU8.slice(dst, dst + results()[0]);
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
      const header = wasm._vokt_js_unpacked_size(s, src.length) === 0 ? results()[0] : 0;
      check(wasm._vokt_js_unpack(s, src.length, dst, MAX_UNPACKED_SIZE + 1));
      const [written, consumed] = results();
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
      check(wasm._vokt_js_packed_size(s, src.length));
      return results()[1];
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
  function resolveOverlaps(streams, { minSize = 32 } = {}) {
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
  function scan(image, { minSize = 32, onProgress = null, pieceSize = 8 << 20 } = {}) {
    const all = asBytes(image, 'the image');
    const candidates = [];
    for (let base = 0; ;) {
      const end = Math.min(all.length, base + pieceSize + SCAN_OVERLAP);
      const last = end === all.length;
      const { streams, judged } = scanPiece(all.subarray(base, end), base, last);
      candidates.push(...streams);
      if (onProgress) onProgress(base + judged, all.length);
      if (last) break;
      base += judged;
    }
    return resolveOverlaps(candidates, { minSize });
  }

  return { pack, unpack, unpackStream, packedSize, readLength, info, scan, scanPiece, resolveOverlaps };
}
