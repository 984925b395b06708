// The codec's JavaScript interface over its WebAssembly module.
//
// Every call copies its bytes into the module's memory, calls one of the
// library's C calls (vokt.h, vokt_insert.h), which the module exports as
// they are, and copies the result out into a new Uint8Array, so a caller
// never holds a view into memory that the module may move when it grows.
// Unpacking, the call a page makes most, does so through two buffers kept
// for the module's life (a stream's window and its unpacked bytes): one copy
// in, one out, no allocation. A status other than Ok becomes a VoktError whose message is the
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
// vokt.h's statuses by number, and their numbers by name.
const STATUS_NAMES = {
  0: 'Ok', 1: 'CutShort', 2: 'Endless', 3: 'DestinationTooSmall', 4: 'EmptyInput', 5: 'InputTooLarge',
  6: 'StreamTooLong', 7: 'SourceTooShort', 8: 'OutOfMemory', 64: 'NullArgument', 65: 'BrokenRule',
  66: 'SizeMismatch', 67: 'ScanFinished', 88: 'BadArgument',
};
const STATUS_CODES = Object.fromEntries(Object.entries(STATUS_NAMES).map(([code, name]) => [name, Number(code)]));
// vokt_confidence's numbers as the finds name them.
const REPACKS = { 1: 'no', 2: 'smallest', 3: 'classic' };
// The layouts of vokt.h's structures in the module (size_t and int are 4
// bytes, uint64_t 8 on an 8-byte boundary): vokt_walk's nine size_t,
// vokt_stream_info after it, a vokt_token, a vokt_found.
const WALK_BYTES = 36;
const INFO_BYTES = WALK_BYTES + 20;
const TOKEN_BYTES = 16;
const FOUND_BYTES = 56;
// vokt_insert.h's modes, by their numbers, and the size_t fields of its
// vokt_insert_plan, in order (size_t is 4 bytes in the module).
const INSERT_MODES = ['greedy', 'smallest', 'auto'];
const PLAN_FIELDS = 11;

// A failed call. `status` names the codec's status ('CutShort', ...) and
// `code` is its number (vokt.h's VOKT_CUT_SHORT and so on), or both are null
// for a refusal of this interface's own (a stream that decodes to other than
// its header's size, a bad argument).
export class VoktError extends Error {
  constructor(message, status = null) {
    super(message);
    this.name = 'VoktError';
    this.status = status;
    this.code = status === null ? null : STATUS_CODES[status];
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
  const view = () => new DataView(wasm.HEAPU8.buffer);
  const sizes = (p, n) => Array.from(new Uint32Array(wasm.HEAPU8.buffer, p, n));
  // The C calls' result pointers (size_t, 4 bytes each), kept for the
  // module's life, and a packer whose working memory packing reuses.
  const outs = wasm._malloc(16);
  const packer = wasm._vokt_packer_new();
  if (outs === 0 || packer === 0) check(8);
  const out = (i) => new Uint32Array(wasm.HEAPU8.buffer, outs, 4)[i];
  // A stream's window and its unpacked bytes, kept for the module's life:
  // unpacking copies the stream in once, decodes into `plainRoom` and copies
  // the result out once, with no allocation on the way.
  const windowRoom = wasm._malloc(MAX_PACKED_SIZE);
  const plainRoom = wasm._malloc(MAX_UNPACKED_SIZE + 1);
  if (windowRoom === 0 || plainRoom === 0) check(8);
  // `src` (at most MAX_PACKED_SIZE bytes) copied to the window: its pointer.
  const toWindow = (src) => {
    wasm.HEAPU8.set(src, windowRoom);
    return windowRoom;
  };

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
    const s = toWindow(src);
    const header = wasm._vokt_unpacked_size(s, src.length, outs) === 0 ? out(0) : 0;
    check(wasm._vokt_unpack(s, src.length, plainRoom, MAX_UNPACKED_SIZE + 1, outs, outs + 4));
    const [written, consumed] = [out(0), out(1)];
    if (written !== header || written === 0) {
      const e = new VoktError(`the stream at ${offsetText(offset)} decodes to ${written} bytes ` +
                              `where its header says ${header}: no clean packed stream there`);
      throw Object.assign(e, { decoded: written, header });
    }
    return { bytes: wasm.HEAPU8.slice(plainRoom, plainRoom + written), consumed };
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
    check(wasm._vokt_packed_size(toWindow(src), src.length, outs));
    return out(0);
  }

  // What the stream at `offset` holds and how it was made, as quorvane info
  // tells it (vokt_describe_stream), with its unpacked bytes (`plain`); with
  // {tokens: true} also every token
  // ({kind: 'run'|'match', position, length, source}, vokt_walk_stream).
  // Throws as unpackStream does, and VoktError BrokenRule when the stream
  // breaks the format's rules.
  function info(image, offset = 0, { tokens = false } = {}) {
    const all = asBytes(image, 'the image');
    const src = streamWindow(all, asOffset(offset, all.length));
    const { bytes: plain } = unpackStream(all, offset);
    const s = toWindow(src);
    return withRoom(INFO_BYTES, (p) => {
      check(wasm._vokt_describe_stream(s, src.length, p));
      const [unpackedSize, literalArea, literalBytes, bitStream, consumed, literalRuns, matches, matchBytes, count,
        headerSize, literalLengthField, greedyExact, greedySize, smallestSize] = sizes(p, 14);
      const result = {
        offset,
        header: { unpackedSize: headerSize, literalLengthField },
        packedSize: consumed,
        unpackedSize: plain.length,
        plain,
        literalArea,
        bitStream,
        literalRuns,
        literalBytes,
        matches,
        matchBytes,
        greedyExact: greedyExact === 1,
        greedySize,
        smallestSize,
      };
      if (tokens) {
        result.tokens = withRoom(count * TOKEN_BYTES, (t) => {
          check(wasm._vokt_walk_stream(s, src.length, p, t, count));
          return Array.from({ length: count }, (_, k) => {
            const [kind, position, length, source] = sizes(t + k * TOKEN_BYTES, 4);
            return { kind: kind === 1 ? 'match' : 'run', position, length, source };
          });
        });
      }
      return result;
    });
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

  // A scan of one image fed its bytes in order, in pieces of any size
  // (vokt_scanner), so that the whole image need never be in memory: feed
  // each piece, then finish; judged() tells how many offsets are judged so
  // far, streams() the finds among them (the final list once finished).
  // Lists streams of at least minSize unpacked bytes (the library's default
  // when not given). free() gives its memory back; a scanner is not used
  // after it. Throws VoktError OutOfMemory.
  function scanner({ minSize } = {}) {
    if (minSize !== undefined) wholeNumber(minSize, 'minSize', 1, MAX_UNPACKED_SIZE);
    const sc = wasm._vokt_scanner_new(minSize ?? 0, 1);
    if (sc === 0) check(8);
    return {
      feed(bytes) {
        const piece = asBytes(bytes, 'the piece');
        withBytes(piece, (p) => check(wasm._vokt_scanner_feed(sc, p, piece.length)));
      },
      finish() {
        check(wasm._vokt_scanner_finish(sc));
      },
      judged() {
        return Number(wasm._vokt_scanner_judged(sc));
      },
      streams() {
        check(wasm._vokt_scanner_streams(sc, 0, 0, outs));
        const n = out(0);
        return withRoom(n * FOUND_BYTES, (f) => {
          check(wasm._vokt_scanner_streams(sc, f, n, outs));
          return Array.from({ length: n }, (_, k) => foundStream(f + k * FOUND_BYTES));
        });
      },
      free() {
        wasm._vokt_scanner_free(sc);
      },
    };
  }

  // One vokt_found, as the finds are given.
  function foundStream(p) {
    const d = view();
    const [packedSize, unpackedSize, tokens, literalSize, confidence, level, nested] = sizes(p + 8, 7);
    const [cutShort, missing] = sizes(p + 48, 2);
    return {
      offset: Number(d.getBigUint64(p, true)),
      packedSize,
      unpackedSize,
      tokens,
      confidenceLevel: confidence,
      repacks: REPACKS[confidence],
      confidence: wasm.UTF8ToString(wasm._vokt_level_text(level)),
      literalSize,
      nested: nested === 1,
      outer: Number(d.getBigUint64(p + 40, true)),
      cutShort: cutShort === 1,
      missing,
    };
  }

  // Every stream in the image, as quorvane scan finds them: an array of
  // { offset, packedSize, unpackedSize, tokens, repacks: 'classic'|'smallest'|
  // 'no', confidence: 'high'|'medium'|'low', literalSize, nested, outer,
  // cutShort, missing } by offset (for a stream cut short by the image's end,
  // packedSize counts the bytes there are and missing the bytes lacking at
  // least; it cannot be unpacked). The image is fed to a scanner in pieces of
  // `pieceSize` bytes; onProgress(judged, total) is called after each one and
  // at the end. Throws VoktError OutOfMemory.
  function scan(image, { minSize, onProgress = null, pieceSize = 8 << 20 } = {}) {
    const all = asBytes(image, 'the image');
    wholeNumber(pieceSize, 'pieceSize', 1, 2 ** 31);
    const s = scanner({ minSize });
    try {
      for (let at = 0; at < all.length; at += pieceSize) {
        s.feed(all.subarray(at, at + pieceSize));
        if (onProgress) onProgress(s.judged(), all.length);
      }
      s.finish();
      if (onProgress) onProgress(s.judged(), all.length);
      return s.streams();
    } finally {
      s.free();
    }
  }

  // The smallest unpacked size a scan lists when given none: the library's
  // VOKT_SCAN_MIN_SIZE, asked of a scanner so that no front copies it.
  const defaultMinSize = (() => {
    const sc = wasm._vokt_scanner_new(0, 1);
    if (sc === 0) check(8);
    try {
      return wasm._vokt_scanner_min_size(sc);
    } finally {
      wasm._vokt_scanner_free(sc);
    }
  })();

  return { pack, unpack, unpackStream, packedSize, readLength, info, planStream, scan, scanner, defaultMinSize };
}
