// The page's worker: the codec runs here, never on the page's own thread, so
// a scan of a large image or a smallest-mode pack never stops the page from
// answering. The page's build puts this file after the WebAssembly codec
// (createVoktWasm), vokt_api.mjs (bindCodec), patch_api.mjs (bindPatches)
// and insert.mjs (planInsert) in one script, which the page starts as a
// worker from a Blob.
//
// The image comes as a Blob (a File, or a new image composed of slices of
// one), and the worker reads only the slices it needs: a piece of the scan,
// or the bytes from one offset on. Nothing holds a whole image, so its size
// is bounded by the disk, not by the browser's memory; only a patch reads
// the original and the new image whole (the page limits their size).
//
// Messages in: {id, op, ...}; out: {id, progress} while a scan goes on, then
// {id, result} or {id, error}. Errors carry the codec's (or quorvane's)
// message.
'use strict';

/* global createVoktWasm, VOKT_WASM_GZIP, bindCodec, bindPatches, bindGameText, planInsert, offsetText, MAX_PACKED_SIZE,
   VoktError */

// The bytes read and fed to the scanner at a time: small enough for a
// progress report every few tenths of a second.
const SCAN_PIECE = 4 << 20;
// The fewest milliseconds between two live reports of a scan.
const LIVE_EVERY = 150;

// Stretches of the image whose byte entropy the map shades: this many, but
// none shorter than ENTROPY_LEAST bytes, whose entropy would say little.
const ENTROPY_CELLS = 1920;
const ENTROPY_LEAST = 256;

// The WebAssembly comes gzipped in the page (VOKT_WASM_GZIP, base64).
async function inflateWasm() {
  const gzip = Uint8Array.from(atob(VOKT_WASM_GZIP), (c) => c.charCodeAt(0));
  const stream = new Blob([gzip]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}
const codecReady = inflateWasm()
  .then((wasmBinary) => createVoktWasm({ wasmBinary }))
  .then((wasm) => ({ ...bindCodec(wasm), ...bindPatches(wasm), ...bindGameText(wasm) }));

// The byte entropy (bits per byte, 0 to 8) of equal stretches of an image,
// taken as its bytes go by in order.
class EntropyStrip {
  constructor(total) {
    this.cell = Math.max(ENTROPY_LEAST, Math.ceil(total / ENTROPY_CELLS));
    this.values = new Float32Array(Math.ceil(total / this.cell));
    this.counts = new Uint32Array(256);
    this.filled = 0;
    this.done = 0;
  }
  add(bytes) {
    for (let i = 0; i < bytes.length;) {
      const stop = Math.min(bytes.length, i + this.cell - this.filled);
      this.filled += stop - i;
      for (; i < stop; ++i) this.counts[bytes[i]]++;
      if (this.filled === this.cell) this.close();
    }
  }
  // Ends the stretch being counted (the last one may be shorter).
  close() {
    if (this.filled === 0) return;
    let bits = 0;
    for (const n of this.counts) {
      if (n !== 0) bits -= (n / this.filled) * Math.log2(n / this.filled);
    }
    this.values[this.done++] = bits;
    this.counts.fill(0);
    this.filled = 0;
  }
}

async function readSlice(blob, from, to) {
  return new Uint8Array(await blob.slice(from, Math.min(to, blob.size)).arrayBuffer());
}

async function scanImage(id, { image, minSize }) {
  const codec = await codecReady;
  const total = image.size;
  const entropy = new EntropyStrip(total);
  const scanner = codec.scanner({ minSize });
  let lastReport = 0;
  try {
    for (let at = 0; at < total; at += SCAN_PIECE) {
      const piece = await readSlice(image, at, at + SCAN_PIECE);
      scanner.feed(piece);
      entropy.add(piece);
      const now = Date.now();
      if (now - lastReport >= LIVE_EVERY) {
        // The streams so far: a live view, settled at the end.
        postMessage({ id, progress: { judged: scanner.judged(), total, entropy: { cell: entropy.cell, values: entropy.values }, streams: scanner.streams() } });
        lastReport = now;
      }
    }
    scanner.finish();
    entropy.close();
    const streams = scanner.streams();
    postMessage({ id, progress: { judged: total, total, entropy: { cell: entropy.cell, values: entropy.values }, streams } });
    return streams;
  } finally {
    scanner.free();
  }
}

async function streamAt(image, offset) {
  if (offset >= image.size) {
    throw new VoktError(`offset ${offsetText(offset)} is past the end of the image (${image.size} bytes)`);
  }
  return readSlice(image, offset, offset + MAX_PACKED_SIZE);
}

function withTable(codec, bytes, fn) {
  const table = codec.readTable(bytes);
  try {
    return fn(table);
  } finally {
    table.free();
  }
}

const ops = {
  scan: scanImage,
  // What the stream at an offset holds, with its tokens and unpacked bytes.
  async stream(id, { image, offset }) {
    const codec = await codecReady;
    const bytes = await streamAt(image, offset);
    const info = codec.info(bytes, 0, { tokens: true });  // with its unpacked bytes
    info.offset = offset;
    return info;
  },
  // The bytes to write at an offset for an insert, and quorvane's message.
  async plan(id, { image, offset, plain, options }) {
    const codec = await codecReady;
    const window = await readSlice(image, offset, offset + Math.max(MAX_PACKED_SIZE, options.room ?? 0));
    const plan = planInsert(codec, window, image.size, offset, plain, options);
    return { span: plan.span, mode: plan.mode, streamBytes: plan.streamBytes, room: plan.room, message: plan.message };
  },
  // The patch that turns source into target, both Blobs read whole.
  async patch(id, { source, target, format }) {
    const codec = await codecReady;
    const [from, to] = await Promise.all([source.arrayBuffer(), target.arrayBuffer()]);
    return { patch: codec.createPatch(new Uint8Array(from), new Uint8Array(to), { format }) };
  },
  // Game text (game_text.mjs): the stream's strings as a script, and a
  // script encoded into a block, each with the table file's bytes.
  async textDump(id, { table, block, format, pointers, header }) {
    const codec = await codecReady;
    return withTable(codec, table, (t) => ({ script: t.dump(block, { format, pointers, header }) }));
  },
  async textEncode(id, { table, script, format, pointers, old }) {
    const codec = await codecReady;
    return withTable(codec, table, (t) => ({ block: t.encode(script, { format, pointers, old }) }));
  },
  // Timings for the speed check, in ms per call: the best and the median
  // of `rounds` batches, each of enough calls to take 50 ms or more, since a
  // worker's clock may tick only every 0.1 ms.
  async time(id, { plain, rounds }) {
    const codec = await codecReady;
    const batches = (fn) => {
      let calls = 1;
      while (true) {
        const t = performance.now();
        for (let i = 0; i < calls; ++i) fn();
        if (performance.now() - t >= 50) break;
        calls *= 2;
      }
      const each = [];
      for (let r = 0; r < rounds; ++r) {
        const t = performance.now();
        for (let i = 0; i < calls; ++i) fn();
        each.push((performance.now() - t) / calls);
      }
      return each.sort((a, b) => a - b);
    };
    const stream = codec.pack(plain);
    const pack = batches(() => codec.pack(plain));
    const unpack = batches(() => codec.unpack(stream));
    const median = (t) => t[Math.floor(t.length / 2)];
    return { pack: pack[0], unpack: unpack[0], packMedian: median(pack), unpackMedian: median(unpack) };
  },
};

onmessage = async ({ data }) => {
  const { id, op } = data;
  try {
    const result = await ops[op](id, data);
    const transfer = [];
    if (result && result.plain) transfer.push(result.plain.buffer);
    if (result && result.span) transfer.push(result.span.buffer);
    if (result && result.patch) transfer.push(result.patch.buffer);
    if (result && result.block) transfer.push(result.block.buffer);
    postMessage({ id, result }, transfer);
  } catch (e) {
    // A refusal of a table or script comes with its problems, each with its
    // line and column.
    postMessage({ id, error: e instanceof VoktError ? e.message : `${e.name}: ${e.message}`, problems: e.problems });
  }
};
