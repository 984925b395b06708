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
// {id, result} or {id, error, facts}. Errors carry the codec's (or
// quorvane's) message; `facts` what a refusal knows beside its words (the
// smallest stream's figures when a stream does not fit).
//
// One scan at a time is kept: "pause" stops it after the piece it is on,
// with its scanner kept, and "resume" goes on from there.
'use strict';

/* global createVoktWasm, VOKT_WASM_GZIP, bindCodec, bindPatches, bindGameText, planInsert, decodeAt, pastEndText,
   MAX_PACKED_SIZE, MAX_UNPACKED_SIZE,
   VoktError */

// The bytes read and fed to the scanner at a time: small enough for a
// progress report every few tenths of a second.
const SCAN_PIECE = 4 << 20;
// The fewest milliseconds between two live reports of a scan.
const LIVE_EVERY = 150;

// The stretches of the image whose byte entropy the map shades: as many,
// and as long, as quorvane scan --map measures (480 over the image), so
// that both shade an image alike.
const ENTROPY_CELLS = 480;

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
    this.cell = Math.max(1, Math.ceil(total / ENTROPY_CELLS));
    this.values = new Float64Array(Math.ceil(total / this.cell));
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

// Whether bytes read as text: no NUL, and nearly all printable ASCII,
// blanks or the bytes of UTF-8 letters. An image is seldom so.
function looksLikeText(bytes) {
  if (bytes.length === 0) return false;
  let plain = 0;
  for (const b of bytes) {
    if (b === 0) return false;
    if (b >= 0x20 || b === 9 || b === 10 || b === 13) plain++;
  }
  return plain / bytes.length > 0.98;
}

// The scan under way or paused: its scanner, its entropy, how far it read.
let current = null;

function dropScan() {
  current?.scanner.free();
  current = null;
}

async function scanImage(id, { image, minSize }) {
  const codec = await codecReady;
  dropScan();
  const scanner = codec.scanner({ minSize });
  current = { image, scanner, entropy: new EntropyStrip(image.size), at: 0, pause: false, text: false };
  return runScan(id, current);
}

// Feeds the scan its pieces from where it is, reporting as it goes, until
// the image ends (then the scanner is freed) or a pause is asked for.
async function runScan(id, job) {
  const total = job.image.size;
  const report = () => ({
    judged: job.scanner.judged(), total, entropy: { cell: job.entropy.cell, values: job.entropy.values },
    streams: job.scanner.streams(),
  });
  let lastReport = 0;
  try {
    while (job.at < total) {
      const piece = await readSlice(job.image, job.at, job.at + SCAN_PIECE);
      if (job !== current) throw new VoktError('stopped');
      if (job.at === 0) job.text = looksLikeText(piece);
      job.scanner.feed(piece);
      job.entropy.add(piece);
      job.at += piece.length;
      const now = Date.now();
      if (job.pause && job.at < total) {
        const progress = report();
        postMessage({ id, progress });
        return { paused: true, judged: progress.judged, streams: progress.streams, text: job.text };
      }
      if (now - lastReport >= LIVE_EVERY) {
        // The streams so far: a live view, settled at the end.
        postMessage({ id, progress: report() });
        lastReport = now;
      }
    }
    job.scanner.finish();
    job.entropy.close();
    const progress = report();
    postMessage({ id, progress: { ...progress, judged: total } });
    dropScan();
    return { paused: false, judged: total, streams: progress.streams, text: job.text };
  } catch (e) {
    if (job === current) dropScan();
    throw e;
  }
}

async function streamAt(image, imageName, offset) {
  if (offset >= image.size) throw new VoktError(pastEndText(imageName, image.size, offset));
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
  // Asks the scan under way to stop after its piece; its call then returns
  // { paused: true, judged, streams }.
  pause() {
    if (current) current.pause = true;
    return null;
  },
  // Goes on with the paused scan; returns as the scan does.
  resume(id) {
    if (!current) throw new VoktError('there is no stopped scan to go on with: scan again');
    current.pause = false;
    return runScan(id, current);
  },
  // The library's numbers the page shows: the default smallest size a scan
  // lists, and the most bytes a stream unpacks to.
  async defaults() {
    const codec = await codecReady;
    return { minSize: codec.defaultMinSize, maxUnpacked: MAX_UNPACKED_SIZE };
  },
  // What the stream at an offset holds, with its tokens and unpacked bytes;
  // refused in quorvane unpack's words when there is no clean stream there.
  async stream(id, { image, imageName, offset }) {
    const codec = await codecReady;
    const bytes = await streamAt(image, imageName, offset);
    decodeAt(codec, bytes, imageName, offset);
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
    postMessage({ id, error: e instanceof VoktError ? e.message : `${e.name}: ${e.message}`,
      facts: e.smallest !== undefined ? { smallest: e.smallest } : null, problems: e.problems });
  }
};
