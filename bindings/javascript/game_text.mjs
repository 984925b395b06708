// Game text over the WebAssembly module: the C calls of vokt_text.h, a
// table read once and then used to dump a block as a script and to encode a
// script into a block, with the very rules of `quorvane text dump` and
// `quorvane text encode`.
//
// Scripts and tables are strings or UTF-8 bytes; blocks are bytes. As in
// vokt_api.mjs, bytes are copied in and results copied out. A refusal is a
// VoktError whose `status` is 'BadTable', 'BadScript' or 'BadBlock' and
// whose `problems` are [{ line, column, message }] (line 0: the file as a
// whole), its message the first of them as "LINE:COLUMN: message".
import { VoktError, asBytes, wholeNumber } from './vokt_api.mjs';

// vokt_text.h's statuses by number.
const TEXT_STATUS = { 96: 'BadTable', 97: 'BadScript', 98: 'BadBlock', 99: 'BadArgument', 100: 'OutOfMemory' };
const FORMATS = { txt: 0, po: 1 };
const POINTER_FORMATS = ['le16', 'be16', 'le24', 'be24', 'le32', 'be32'];
// The layouts in the module (pointers and size_t are 4 bytes): a
// vokt_text_problem, vokt_text_problems, vokt_text_pointers, vokt_text_bytes.
const PROBLEM_BYTES = 8 + 256;
const PROBLEMS_BYTES = 12;
const POINTERS_BYTES = 24;
const BYTES_BYTES = 8;
// The problems a refusal reports at most; a script with more still gives
// their number.
const MOST_PROBLEMS = 64;

// A problem as quorvane words it after the file name.
export function problemText({ line, column, message }) {
  return line === 0 ? message : `${line}:${column}: ${message}`;
}

// Binds game text to an instantiated module (createVoktWasm's result).
export function bindGameText(wasm) {
  const encoder = new TextEncoder();
  const asUtf8 = (value, what) => (typeof value === 'string' ? encoder.encode(value) : asBytes(value, what));

  // Runs fn(room) where room(n) gives n bytes of the module's memory (zeroed)
  // and put(bytes) a copy of bytes there; frees them all after.
  function withMemory(fn) {
    const taken = [];
    const room = (n) => {
      const p = wasm._malloc(Math.max(n, 1));
      if (p === 0) throw new VoktError('there is not enough memory for this text', 'OutOfMemory');
      taken.push(p);
      wasm.HEAPU8.fill(0, p, p + n);
      return p;
    };
    const put = (bytes) => {
      const p = room(bytes.length);
      wasm.HEAPU8.set(bytes, p);
      return p;
    };
    try {
      return fn(room, put);
    } finally {
      taken.forEach((p) => wasm._free(p));
    }
  }
  const u32 = (p, i = 0) => new Uint32Array(wasm.HEAPU8.buffer, p, i + 1)[i];

  // Room for the problems of one call.
  function problemsRoom(room) {
    const list = room(MOST_PROBLEMS * PROBLEM_BYTES);
    const p = room(PROBLEMS_BYTES);
    new Uint32Array(wasm.HEAPU8.buffer, p, 2).set([list, MOST_PROBLEMS]);
    return p;
  }
  function check(status, problems) {
    if (status === 0) return;
    const count = Math.min(u32(problems, 2), MOST_PROBLEMS);
    const list = u32(problems, 0);
    const found = Array.from({ length: count }, (_, k) => {
      const at = list + k * PROBLEM_BYTES;
      return { line: u32(at, 0), column: u32(at, 1), message: wasm.UTF8ToString(at + 8, 256) };
    });
    const message = found.length > 0 ? problemText(found[0]) : wasm.UTF8ToString(wasm._vokt_text_status_text(status));
    throw Object.assign(new VoktError(message, null), {
      status: TEXT_STATUS[status] ?? null, code: status, problems: found, total: u32(problems, 2),
    });
  }
  // A vokt_text_pointers for { at, count, format, base }, or 0 for none.
  function pointersAt(pointers, room, put) {
    if (pointers === undefined || pointers === null) return 0;
    const { at, count, format, base = 0 } = pointers;
    wholeNumber(at, 'pointers.at', 0, Number.MAX_SAFE_INTEGER);
    wholeNumber(count, 'pointers.count', 0, 0xFFFFFFFF);
    wholeNumber(base, 'pointers.base', 0, Number.MAX_SAFE_INTEGER);
    if (!POINTER_FORMATS.includes(format)) {
      throw new VoktError(`pointer format ${String(format)} is none of ${POINTER_FORMATS.join(', ')}`);
    }
    const name = put(encoder.encode(`${format}\0`));
    const p = room(POINTERS_BYTES);
    const d = new DataView(wasm.HEAPU8.buffer);
    d.setBigUint64(p, BigInt(at), true);
    d.setBigUint64(p + 8, BigInt(base), true);
    d.setUint32(p + 16, count, true);
    d.setUint32(p + 20, name, true);
    return p;
  }
  function formatOf(format) {
    if (!(format in FORMATS)) throw new VoktError(`script format ${String(format)} is none of txt, po`);
    return FORMATS[format];
  }
  // The bytes a call made, copied out and freed.
  function takeBytes(made) {
    try {
      const [data, size] = new Uint32Array(wasm.HEAPU8.buffer, made, 2);
      return wasm.HEAPU8.slice(data, data + size);
    } finally {
      wasm._vokt_text_free(made);
    }
  }

  // The table file `source` read. Throws VoktError BadTable naming each bad
  // line. The table holds module memory until free() is called.
  function readTable(source) {
    const bytes = asUtf8(source, 'the table');
    const handle = withMemory((room, put) => {
      const src = put(bytes);
      const out = room(4);
      const problems = problemsRoom(room);
      check(wasm._vokt_text_table_read(src, bytes.length, out, problems), problems);
      return u32(out);
    });
    let live = true;
    const alive = () => {
      if (!live) throw new VoktError('the table was freed');
      return handle;
    };
    return {
      // The strings of `block` as a script: txt or po, with `header` (an
      // object, each key a line "key: value" at the script's head, in its
      // order) and `pointers` ({ at, count, format, base }) when the block
      // starts with a pointer table. Returns the script as a string. Throws
      // VoktError BadBlock.
      dump(block, { format = 'txt', pointers = null, header = {} } = {}) {
        const plain = asBytes(block, 'the block');
        const head = encoder.encode(Object.entries(header).map(([k, v]) => `${k}: ${v}\n`).join(''));
        return withMemory((room, put) => {
          const b = put(plain);
          const h = put(head);
          const p = pointersAt(pointers, room, put);
          const made = room(BYTES_BYTES);
          const problems = problemsRoom(room);
          check(wasm._vokt_text_dump(alive(), b, plain.length, p, formatOf(format), h, head.length, made, problems),
            problems);
          return new TextDecoder().decode(takeBytes(made));
        });
      },
      // The script (txt or po) made into a block: with `old`, the block it
      // was dumped from, unchanged strings keep their bytes and bytes that
      // are no string stay. Throws VoktError BadScript with every problem.
      encode(script, { format = 'txt', pointers = null, old = null } = {}) {
        const source = asUtf8(script, 'the script');
        const was = old === null ? null : asBytes(old, 'the old block');
        return withMemory((room, put) => {
          const s = put(source);
          const o = was === null ? 0 : put(was);
          const p = pointersAt(pointers, room, put);
          const made = room(BYTES_BYTES);
          const problems = problemsRoom(room);
          check(wasm._vokt_text_encode(alive(), s, source.length, formatOf(format), p, o, was === null ? 0 : was.length,
            made, problems), problems);
          return takeBytes(made);
        });
      },
      // Gives the table's memory back; it is not used after.
      free() {
        if (live) wasm._vokt_text_table_free(handle);
        live = false;
      },
    };
  }

  return { readTable };
}
