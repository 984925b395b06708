// The page: open an image, scan it, pick a stream, unpack it, put an edited
// file back, download the new image. Everything runs in this browser tab;
// the codec runs in Web Workers (worker.js), so this thread only draws.
//
// State lives in one object, `state`; each change goes through a function
// that redraws what depends on it. The image is a Blob throughout: the File
// opened, and after each insert a new Blob made of the old one's slices and
// the new bytes, so that no image is ever copied into memory whole. The
// body's data-state attribute says what the page is doing ("ready",
// "scanning", "scanned", "working", "inserted", "failed"), and
// data-done counts the jobs finished, for tests and scripts to wait on.
'use strict';

/* global offsetText, textEditor */

const $ = (id) => document.getElementById(id);
// Offsets are JavaScript numbers: exact up to 2^53 - 1, far past any image.
const MAX_OFFSET = Number.MAX_SAFE_INTEGER;
// Rows of the table drawn at once; a scan of a large image can find more.
const MAX_ROWS = 2000;
// The largest image a patch is made of: both images are held whole, in the
// page and in the worker's WebAssembly memory (2 GiB at most), beside the
// patch's index (up to 128 MiB).
const MAX_PATCH_IMAGE = 256 << 20;

const state = {
  image: null,       // Blob: the image as it is now
  original: null,    // Blob: the image as opened, which patches are made against
  name: '',          // the file name it was opened as
  edited: false,     // whether an insert changed it
  streams: [],       // the scan's finds
  scanned: 0,        // offsets judged so far
  entropy: null,     // {cell, values}: bits per byte of each `cell` bytes, as the scan goes
  selected: null,    // offset of the stream shown
  sort: { key: 'offset', down: false },
  scanJob: 0,
  scanning: false,   // whether a scan is under way
};

// ---- Workers ------------------------------------------------------------

const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));

// One worker per kind of job, so that unpacking a stream need not wait for
// a scan to end.
class CodecWorker {
  constructor() {
    this.worker = new Worker(workerUrl);
    this.next = 1;
    this.pending = new Map();
    this.worker.onmessage = ({ data }) => {
      const job = this.pending.get(data.id);
      if (!job) return;
      if (data.progress) {
        job.onProgress?.(data.progress);
        return;
      }
      this.pending.delete(data.id);
      if (data.error !== undefined) job.reject(Object.assign(new Error(data.error), { problems: data.problems }));
      else job.resolve(data.result);
    };
    this.worker.onerror = (e) => {
      for (const job of this.pending.values()) job.reject(new Error(e.message || 'the worker failed'));
      this.pending.clear();
    };
  }
  call(op, args, onProgress = null, transfer = []) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, op, ...args }, transfer);
    });
  }
  // Ends the worker and whatever it was doing: its jobs fail with "stopped".
  stop() {
    this.worker.terminate();
    for (const job of this.pending.values()) job.reject(new Error('stopped'));
    this.pending.clear();
  }
}
let scanner = new CodecWorker();
const tools = new CodecWorker();

// ---- Small helpers ----------------------------------------------------------

function setState(name) {
  document.body.dataset.state = name;
}
// The state to show once a job on one stream is done: a scan may still run.
function settle() {
  setState(state.scanning ? 'scanning' : state.edited ? 'inserted' : 'scanned');
}
function jobDone() {
  document.body.dataset.done = String(Number(document.body.dataset.done || 0) + 1);
}
function say(text, kind = 'note') {
  const line = $('status');
  line.textContent = text;
  line.dataset.kind = kind;
}
function sizeText(n) {
  if (n < 1024) return `${n} bytes`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let v = n;
  let u = -1;
  do { v /= 1024; ++u; } while (v >= 1024 && u < units.length - 1);
  return `${v.toFixed(v < 10 ? 2 : 1)} ${units[u]} (${n.toLocaleString('en')} bytes)`;
}
function baseName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}
// As vokt names its outputs: "game.bin" at 2000 gives "game.2000.bin".
function unpackedName(name, offset) {
  const [stem, ext] = baseName(name);
  return `${stem}.${offsetText(offset).slice(2)}${ext}`;
}
function editedName(name) {
  const [stem, ext] = baseName(name);
  return `${stem}.new${ext}`;
}
function patchName(name, format) {
  return `${baseName(name)[0]}.${format}`;
}
function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}
function parseHexOffset(text) {
  const t = text.trim().replace(/^(0x|\$)/i, '');
  if (!/^[0-9a-f]{1,14}$/i.test(t)) return null;
  const v = parseInt(t, 16);
  return v <= MAX_OFFSET ? v : null;
}
// A worker's failure in words for the user: a file the browser can no
// longer read is the one failure a user can mend.
function problem(e) {
  if (/^(NotReadableError|NotFoundError)\b/.test(e.message)) {
    return `the browser can no longer read "${state.name}" (moved, changed or removed on disk since it was ` +
           'opened): open it again';
  }
  return e.message;
}
function ratio(s) {
  return s.unpackedSize / s.packedSize;
}

// ---- Opening and scanning -------------------------------------------------

function stopScan() {
  scanner.stop();
  scanner = new CodecWorker();
}

function openImage(file) {
  if (!file) return;
  stopScan();
  state.image = file;
  state.original = file;
  state.name = file.name || 'image.bin';
  state.edited = false;
  state.streams = [];
  state.scanned = 0;
  state.entropy = null;
  state.selected = null;
  $('image-name').textContent = `${state.name}, ${sizeText(file.size)}`;
  $('download-image').disabled = true;
  $('download-patch').disabled = true;
  $('patch-message').textContent = file.size > MAX_PATCH_IMAGE
    ? `This image is ${sizeText(file.size)}, more than the ${sizeText(MAX_PATCH_IMAGE)} this page holds in memory ` +
      'to make a patch: the new image can be downloaded, and quorvane patch create makes the patch.'
    : '';
  showStream(null);
  drawAll();
  scan();
}

async function scan() {
  const job = ++state.scanJob;
  const started = performance.now();
  // An empty field leaves the scan's own default.
  const minSize = $('min-size').value.trim() === '' ? undefined : Number($('min-size').value);
  state.scanning = true;
  setState('scanning');
  $('progress').hidden = false;
  $('progress').value = 0;
  $('stop-scan').hidden = false;
  say(`Scanning ${state.name}…`);
  let lastDraw = 0;
  try {
    const streams = await scanner.call('scan', { image: state.image, minSize }, (p) => {
      if (job !== state.scanJob) return;
      state.scanned = p.judged;
      state.streams = p.streams;
      state.entropy = p.entropy;
      $('progress').value = p.total ? p.judged / p.total : 1;
      $('progress').textContent = `${Math.round(100 * $('progress').value)}%`;
      const now = performance.now();
      if (now - lastDraw > 200) {
        drawAll();
        lastDraw = now;
      }
    });
    if (job !== state.scanJob) return;
    state.scanning = false;
    const ms = performance.now() - started;
    state.streams = streams;
    state.scanned = state.image.size;
    document.body.dataset.scanMs = ms.toFixed(1);
    say(`${state.name}: ${streams.length} ${streams.length === 1 ? 'stream' : 'streams'} found ` +
        `in ${(ms / 1000).toFixed(2)} s. Pick one in the map or the table.`);
    setState('scanned');
  } catch (e) {
    if (job !== state.scanJob) return;
    state.scanning = false;
    say(e.message === 'stopped' ? 'Scan stopped: the table shows what was found until then.'
      : `The scan failed: ${problem(e)}`, e.message === 'stopped' ? 'note' : 'error');
    setState(e.message === 'stopped' ? 'scanned' : 'failed');
  } finally {
    if (job === state.scanJob) {
      $('progress').hidden = true;
      $('stop-scan').hidden = true;
      drawAll();
      jobDone();
    }
  }
}

// ---- The map ----------------------------------------------------------------

const SVG = 'http://www.w3.org/2000/svg';
const MAP_WIDTH = 960;
const ROW_HEIGHT = 22;
const ROW_GAP = 6;

function mapRows(length) {
  return length <= 64 << 10 ? 1 : length <= 16 << 20 ? 4 : 8;
}

function drawMap() {
  const svg = $('map');
  svg.replaceChildren();
  const length = state.image ? state.image.size : 0;
  const rows = mapRows(length);
  const height = rows * (ROW_HEIGHT + ROW_GAP);
  svg.setAttribute('viewBox', `0 0 ${MAP_WIDTH} ${height}`);
  if (!length) return;
  const perRow = Math.ceil(length / rows);
  const rect = (x, y, w, cls, h = ROW_HEIGHT) => {
    const r = document.createElementNS(SVG, 'rect');
    r.setAttribute('x', x.toFixed(2));
    r.setAttribute('y', (y + ROW_HEIGHT - h).toFixed(2));
    r.setAttribute('width', Math.max(w, cls.startsWith('stream') ? 3 : 0.5).toFixed(2));
    r.setAttribute('height', h.toFixed(2));
    r.setAttribute('class', cls);
    svg.append(r);
    return r;
  };
  for (let row = 0; row < rows; ++row) {
    const from = row * perRow;
    const to = Math.min(length, from + perRow);
    if (from >= to) break;
    const y = row * (ROW_HEIGHT + ROW_GAP);
    rect(0, y, MAP_WIDTH * (to - from) / perRow, 'lane');
    // The byte entropy, darker where the bytes are more random.
    const cell = state.entropy ? state.entropy.cell : 0;
    for (let c = Math.floor(from / (cell || 1)); cell && c * cell < to && c < state.entropy.values.length; ++c) {
      const start = Math.max(c * cell, from);
      if (start >= state.scanned) break;
      const r = rect(MAP_WIDTH * (start - from) / perRow, y, MAP_WIDTH * (Math.min(to, (c + 1) * cell) - start) / perRow, 'entropy');
      r.setAttribute('fill-opacity', (state.entropy.values[c] / 8).toFixed(2));
    }
    const scanned = Math.min(Math.max(state.scanned - from, 0), to - from);
    if (scanned < to - from) rect(MAP_WIDTH * scanned / perRow, y, MAP_WIDTH * (to - from - scanned) / perRow, 'unscanned');
  }
  for (const s of state.streams) {
    const row = Math.min(rows - 1, Math.floor(s.offset / perRow));
    const x = MAP_WIDTH * (s.offset - row * perRow) / perRow;
    const w = MAP_WIDTH * s.packedSize / perRow;
    // Taller for more unpacked bytes, so that large streams stand out.
    const h = ROW_HEIGHT * (0.35 + 0.65 * Math.sqrt(s.unpackedSize / 65535));
    const r = rect(x, row * (ROW_HEIGHT + ROW_GAP), Math.min(w, MAP_WIDTH - x),
      `stream ${s.confidence}${s.offset === state.selected ? ' selected' : ''}`, h);
    r.dataset.offset = s.offset;
  }
}

function streamByOffset(offset) {
  return state.streams.find((s) => s.offset === offset) ?? null;
}

function describe(s) {
  return `${offsetText(s.offset)}: ${s.packedSize} bytes packed, ${s.unpackedSize} unpacked ` +
         `(ratio ${ratio(s).toFixed(2)}), repacks ${s.repacks}, confidence ${s.confidence}` +
         (s.nested ? `, inside the literal area of the stream at ${offsetText(s.outer)}` : '') +
         (s.cutShort ? `, cut short: the image ends ${s.missing}+ bytes too soon` : '');
}

function setupMap() {
  const svg = $('map');
  const tip = $('map-tip');
  svg.addEventListener('mousemove', (e) => {
    const s = e.target.dataset?.offset !== undefined ? streamByOffset(Number(e.target.dataset.offset)) : null;
    if (!s) {
      tip.hidden = true;
      return;
    }
    tip.textContent = describe(s);
    tip.hidden = false;
    const box = svg.parentElement.getBoundingClientRect();
    tip.style.left = `${Math.min(e.clientX - box.left + 12, box.width - tip.offsetWidth - 4)}px`;
    tip.style.top = `${e.clientY - box.top + 16}px`;
  });
  svg.addEventListener('mouseleave', () => { tip.hidden = true; });
  svg.addEventListener('click', (e) => {
    if (e.target.dataset?.offset !== undefined) select(Number(e.target.dataset.offset));
  });
  // Arrow keys walk the streams in offset order; the table says the same.
  svg.addEventListener('keydown', (e) => {
    if (!state.streams.length) return;
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (step === undefined && e.key !== 'Home' && e.key !== 'End') return;
    e.preventDefault();
    const i = state.streams.findIndex((s) => s.offset === state.selected);
    let next = e.key === 'Home' ? 0 : e.key === 'End' ? state.streams.length - 1 : i < 0 ? 0 : i + step;
    next = Math.max(0, Math.min(state.streams.length - 1, next));
    select(state.streams[next].offset);
    $('map-status').textContent = describe(state.streams[next]);
  });
}

// ---- The table --------------------------------------------------------------

const COLUMNS = {
  offset: (s) => s.offset,
  packed: (s) => s.packedSize,
  unpacked: (s) => s.unpackedSize,
  ratio,
  repacks: (s) => ({ no: 0, smallest: 1, classic: 2 })[s.repacks],
  confidence: (s) => ({ low: 0, medium: 1, high: 2 })[s.confidence],
};

function sortedStreams() {
  const key = COLUMNS[state.sort.key];
  const sign = state.sort.down ? -1 : 1;
  return [...state.streams].sort((a, b) => sign * (key(a) - key(b)) || a.offset - b.offset);
}

function drawTable() {
  const body = $('streams').tBodies[0];
  const rows = sortedStreams().slice(0, MAX_ROWS).map((s) => {
    const tr = document.createElement('tr');
    tr.tabIndex = 0;
    tr.dataset.offset = s.offset;
    if (s.offset === state.selected) tr.setAttribute('aria-selected', 'true');
    for (const v of [offsetText(s.offset), s.packedSize, s.unpackedSize, ratio(s).toFixed(2), s.repacks, s.confidence]) {
      const td = document.createElement('td');
      td.textContent = v;
      tr.append(td);
    }
    // A stream inside another's literal area says so, as quorvane scan does.
    if (s.nested) tr.cells[0].title = `inside the literal area of the stream at ${offsetText(s.outer)}`;
    return tr;
  });
  body.replaceChildren(...rows);
  $('table-note').textContent = state.streams.length > MAX_ROWS
    ? `The table shows ${MAX_ROWS} of ${state.streams.length} streams, in the order chosen; type an offset below for any other.`
    : '';
  for (const th of $('streams').tHead.rows[0].cells) {
    const key = th.dataset.key;
    th.setAttribute('aria-sort', key === state.sort.key ? (state.sort.down ? 'descending' : 'ascending') : 'none');
  }
}

function setupTable() {
  for (const th of $('streams').tHead.rows[0].cells) {
    th.querySelector('button').addEventListener('click', () => {
      const key = th.dataset.key;
      state.sort = { key, down: state.sort.key === key ? !state.sort.down : false };
      drawTable();
    });
  }
  const body = $('streams').tBodies[0];
  body.addEventListener('click', (e) => {
    const tr = e.target.closest('tr');
    if (tr) select(Number(tr.dataset.offset));
  });
  body.addEventListener('keydown', (e) => {
    const tr = e.target.closest('tr');
    if (!tr) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      select(Number(tr.dataset.offset));
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      (e.key === 'ArrowDown' ? tr.nextElementSibling : tr.previousElementSibling)?.focus();
    }
  });
}

function drawAll() {
  drawMap();
  drawTable();
  $('found-count').textContent = state.image
    ? `${state.streams.length} ${state.streams.length === 1 ? 'stream' : 'streams'}` : '';
}

// ---- One stream ---------------------------------------------------------------

let shown = null;  // the stream's info and unpacked bytes, from the worker

async function select(offset) {
  state.selected = offset;
  $('offset').value = offsetText(offset);
  drawMap();
  drawTable();
  setState('working');
  try {
    const info = await tools.call('stream', { image: state.image, offset });
    if (state.selected !== offset) return;
    showStream(info);
    say(`The stream at ${offsetText(offset)}: ${info.packedSize} bytes, unpacking to ${info.unpackedSize}.`);
  } catch (e) {
    showStream(null);
    say(`No stream to show at ${offsetText(offset)}: ${problem(e)}`, 'error');
  } finally {
    settle();
    jobDone();
  }
}

function showStream(info) {
  shown = info;
  textEditor.streamShown(info);  // game text: web/text_editor.js
  $('stream-panel').hidden = !info;
  if (!info) return;
  $('stream-title').textContent = `The stream at ${offsetText(info.offset)}`;
  const facts = [
    ['Packed size', `${info.packedSize} bytes`],
    ['Unpacked size', `${info.unpackedSize} bytes (header: ${info.header.unpackedSize}, length field ${info.header.literalLengthField})`],
    ['Literal area', `${info.literalArea} bytes`],
    ['Bit stream', `${info.bitStream} bytes`],
    ['Literal runs', `${info.literalRuns}, ${info.literalBytes} bytes`],
    ['Matches', `${info.matches}, ${info.matchBytes} bytes`],
    ['Made by the greedy packer', info.greedyExact ? 'yes, byte for byte' : 'no'],
    ['Greedy / smallest stream', `${info.greedySize} / ${info.smallestSize} bytes`],
  ];
  $('stream-facts').replaceChildren(...facts.flatMap(([k, v]) => {
    const dt = document.createElement('dt');
    dt.textContent = k;
    const dd = document.createElement('dd');
    dd.textContent = v;
    return [dt, dd];
  }));
  const lines = info.tokens.slice(0, 500).map((t) =>
    `${String(t.position).padStart(6)}  ${t.kind === 'run' ? 'literals' : 'match   '} ${String(t.length).padStart(5)}  ` +
    (t.kind === 'run' ? `from stream byte ${t.source}` : `from output ${t.source}`));
  if (info.tokens.length > 500) lines.push(`… and ${info.tokens.length - 500} more`);
  $('tokens-count').textContent = `${info.tokens.length} tokens`;
  $('tokens').textContent = `  output  kind     length  source\n${lines.join('\n')}`;
  $('download-unpacked').textContent = `Download the ${info.unpackedSize} unpacked bytes (${unpackedName(state.name, info.offset)})`;
}

// ---- Insert ---------------------------------------------------------------------

async function insertFile(file) {
  if (!shown || !file) return;
  if (state.scanning) {
    // The scan reads the image as it was; its list would hide the change.
    say('The scan is still running: wait for it to end, or stop it, before putting a file in.', 'error');
    jobDone();
    return;
  }
  const offset = shown.offset;
  const roomText = $('room').value.trim();
  const fillText = $('fill').value.trim();
  const options = {
    mode: $('mode').value,
    room: roomText ? Number(roomText) : null,
    fill: fillText ? parseInt(fillText.replace(/^0x/i, ''), 16) : null,
    imageName: state.name,
    inputName: file.name || 'edited.bin',
  };
  if (options.room !== null && !(Number.isInteger(options.room) && options.room >= 1)) {
    say('The room must be a whole number of bytes, 1 or more (or empty: the length of the stream there).', 'error');
    jobDone();
    return;
  }
  if (options.fill !== null && !(options.fill >= 0 && options.fill <= 255 && /^(0x)?[0-9a-f]{1,2}$/i.test(fillText))) {
    say('The fill byte is one byte in hex, 00 to FF (or empty: leave the bytes as they were).', 'error');
    jobDone();
    return;
  }
  setState('working');
  $('insert-message').textContent = '';
  try {
    if (file.size > 65536) {
      throw new Error(`"${options.inputName}" has more than 65535 bytes: a packed stream holds at most 65535; split it`);
    }
    const plain = new Uint8Array(await file.arrayBuffer());
    const plan = await tools.call('plan', { image: state.image, offset, plain, options });
    const image = state.image;
    state.image = new Blob([image.slice(0, offset), plan.span, image.slice(offset + plan.span.length)]);
    state.edited = true;
    $('insert-message').textContent = plan.message;
    $('insert-message').dataset.kind = 'done';
    $('download-image').disabled = false;
    $('download-patch').disabled = state.image.size > MAX_PATCH_IMAGE || state.original.size > MAX_PATCH_IMAGE;
    const info = await tools.call('stream', { image: state.image, offset });
    const i = state.streams.findIndex((s) => s.offset === offset);
    const found = { offset, packedSize: info.packedSize, unpackedSize: info.unpackedSize, tokens: info.literalRuns + info.matches,
      repacks: plan.mode === 'greedy' ? 'classic' : 'smallest', confidence: 'high', confidenceLevel: plan.mode === 'greedy' ? 3 : 2 };
    if (i >= 0) state.streams[i] = found; else state.streams = [...state.streams, found].sort((a, b) => a.offset - b.offset);
    drawAll();
    showStream(info);
    say(`Inserted at ${offsetText(offset)}: the new image is ready to download as ${editedName(state.name)}.`, 'done');
    settle();
  } catch (e) {
    $('insert-message').textContent = problem(e);
    $('insert-message').dataset.kind = 'error';
    say(`Nothing was changed: ${problem(e)}`, 'error');
    settle();
  } finally {
    jobDone();
  }
}

// ---- Wiring -------------------------------------------------------------------

// The stream a drop lands on: a row of the table or a mark of the map.
function droppedOnStream(target) {
  const mark = target.closest?.('#streams tbody tr, #map rect.stream');
  return mark ? Number(mark.dataset.offset) : null;
}

function setupDrops() {
  // A file dropped on a stream (its row, its mark on the map, or the panel
  // of the stream shown) is an edited stream; anywhere else, an image to open.
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    const onStream = (e.target.closest?.('#stream-panel') && shown) || droppedOnStream(e.target) !== null;
    document.body.dataset.drop = onStream ? 'stream' : 'image';
  });
  document.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) delete document.body.dataset.drop;
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    delete document.body.dataset.drop;
    const file = e.dataTransfer?.files?.[0];
    if (!file) return;
    // Game text: a table dropped on the text editor is its table.
    if (e.target.closest?.('#text-panel')) {
      textEditor.tableDropped(file);
      return;
    }
    const offset = droppedOnStream(e.target);
    if (offset !== null) select(offset).then(() => insertFile(file));
    else if (e.target.closest?.('#stream-panel') && shown) insertFile(file);
    else openImage(file);
  });
}

function setup() {
  setupMap();
  setupTable();
  setupDrops();
  $('open').addEventListener('change', (e) => openImage(e.target.files[0]));
  $('stop-scan').addEventListener('click', stopScan);
  $('rescan').addEventListener('click', () => { if (state.image) scan(); });
  $('offset-form').addEventListener('submit', (e) => {
    e.preventDefault();
    if (!state.image) {
      say('Open an image first.', 'error');
      return;
    }
    const offset = parseHexOffset($('offset').value);
    if (offset === null) {
      say(`"${$('offset').value}" is not a hexadecimal offset (e.g. 2000, $2000, 0x2000).`, 'error');
      return;
    }
    select(offset);
  });
  $('download-unpacked').addEventListener('click', () => {
    if (shown) download(new Blob([shown.plain]), unpackedName(state.name, shown.offset));
  });
  $('edited').addEventListener('change', (e) => {
    insertFile(e.target.files[0]);
    e.target.value = '';
  });
  $('download-image').addEventListener('click', () => {
    if (state.image) download(state.image, editedName(state.name));
  });
  $('download-patch').addEventListener('click', downloadPatch);
  textEditor.setup();  // game text: web/text_editor.js
  setState('ready');
  say('Open an image (or drop it on the page) to find its packed streams.');
}

// The patch (BPS or IPS, as chosen) that turns the opened image into the
// new one, made in the tools worker and downloaded.
async function downloadPatch() {
  const format = $('patch-format').value;
  const name = patchName(state.name, format);
  $('download-patch').disabled = true;
  setState('working');
  try {
    const { patch } = await tools.call('patch', { source: state.original, target: state.image, format });
    download(new Blob([patch]), name);
    $('patch-message').textContent = `The ${format.toUpperCase()} patch, ${patch.length} bytes, is downloaded as ${name}.`;
    $('patch-message').dataset.kind = 'done';
  } catch (e) {
    $('patch-message').textContent = `No patch was made: ${problem(e)}`;
    $('patch-message').dataset.kind = 'error';
  } finally {
    $('download-patch').disabled = false;
    settle();
    jobDone();
  }
}

// For tests and the speed check: the codec's times in this browser.
window.voktPage = {
  time: (plain, rounds = 20) => tools.call('time', { plain, rounds }),
};

setup();
