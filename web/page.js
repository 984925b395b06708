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
//
// Work is never thrown away unasked: a new image not yet downloaded (or
// saved as a patch) is guarded against closing the tab and against opening
// another image.
'use strict';

/* global offsetText, countText, named, parseOffset, parseByteValue, parseCount, MAX_ROOM, textEditor */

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
  saved: null,       // Blob: the image as last downloaded (or as a patch), or as opened
  name: '',          // the file name it was opened as
  edited: false,     // whether an insert changed it
  streams: [],       // the scan's finds
  scanned: 0,        // offsets judged so far
  entropy: null,     // {cell, values}: bits per byte of each `cell` bytes, as the scan goes
  selected: null,    // offset of the stream shown
  sort: { key: 'offset', down: false },
  scanJob: 0,
  scanning: false,   // whether a scan is under way
  stopped: false,    // whether a scan was stopped part-way and can go on
  rooms: new Map(),  // offset -> the room its stream took in the image as opened, once written over
  lastInsert: null,  // the file last put in, for "Use smallest"
  limits: { minSize: null, maxUnpacked: null },  // the library's, asked of the worker
};

// Whether the image in the page has changes no download holds.
function unsaved() {
  return state.edited && state.image !== state.saved;
}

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
      if (data.error !== undefined) job.reject(Object.assign(new Error(data.error), { facts: data.facts, problems: data.problems }));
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
// "12.50 MiB": a position or a size in MiB, as the map's rows say them.
function mibText(n) {
  return `${(n / 2 ** 20).toFixed(2)} MiB`;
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

// Ends the scan and forgets it: for a new image, or one an insert changed.
function dropScan() {
  scanner.stop();
  scanner = new CodecWorker();
  state.stopped = false;
  $('resume-scan').hidden = true;
}

// Opens `file` as the image to work on, unless the image in the page has
// changes not yet downloaded and the user would rather keep them.
function openImage(file) {
  if (!file) return;
  const name = file.name || 'image.bin';
  if (unsaved() && !window.confirm(
    `The new image made from ${named(state.name)} is not downloaded yet. Open ${named(name)} and lose it? ` +
    '(Cancel keeps it: download it first.)')) {
    say(`Kept the new image made from ${named(state.name)}: download it (or its patch), then open ` +
        `${named(name)} again.`);
    jobDone();
    return;
  }
  dropScan();
  state.image = file;
  state.original = file;
  state.saved = file;
  state.name = name;
  state.edited = false;
  state.streams = [];
  state.scanned = 0;
  state.entropy = null;
  state.selected = null;
  state.rooms = new Map();
  state.lastInsert = null;
  for (const id of ['offset', 'room', 'fill']) $(id).value = '';
  setInsertMessage('', 'note');
  $('image-name').textContent = `${state.name}, ${sizeText(file.size)}`;
  $('download-image').disabled = true;
  $('download-patch').disabled = true;
  $('patch-message').textContent = file.size > MAX_PATCH_IMAGE
    ? `This image is ${sizeText(file.size)}, more than the ${sizeText(MAX_PATCH_IMAGE)} this page holds in memory ` +
      'to make a patch: the new image can be downloaded, and quorvane patch create makes the patch.'
    : '';
  showStream(null);
  drawAll();
  session.opened(file);
  scan();
}

// The smallest unpacked size typed, by quorvane scan's rule; the library's
// default when the field is empty. Throws RangeError in the page's words.
function minSizeWanted() {
  const text = $('min-size').value;
  // (Before the library's default is known, none: the scan's own.)
  return text.trim() === '' ? state.limits.minSize ?? undefined : parseCount(text, 'The smallest unpacked size', 1, 65535);
}

// Scans the image from its start, or (resume) goes on with a stopped scan.
async function scan({ resume = false } = {}) {
  let minSize;
  try {
    minSize = minSizeWanted();
  } catch (e) {
    say(`Not scanned: ${e.message}.`, 'error');
    jobDone();
    return;
  }
  if (!resume) dropScan();
  const job = ++state.scanJob;
  const started = performance.now();
  state.scanning = true;
  state.stopped = false;
  setState('scanning');
  $('progress').hidden = false;
  $('progress').value = resume ? state.scanned / Math.max(1, state.image.size) : 0;
  $('stop-scan').hidden = false;
  $('resume-scan').hidden = true;
  say(resume ? `Scanning ${state.name} from ${offsetText(state.scanned)} on…` : `Scanning ${state.name}…`);
  let lastDraw = 0;
  try {
    const args = resume ? {} : { image: state.image, minSize };
    const result = await scanner.call(resume ? 'resume' : 'scan', args, (p) => {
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
    state.streams = result.streams;
    state.scanned = result.judged;
    document.body.dataset.scanMs = ms.toFixed(1);
    if (result.paused) {
      state.stopped = true;
      $('resume-scan').hidden = false;
      say(scanStoppedText());
    } else {
      say(scanDoneText(result, minSize, ms));
    }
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

function streamsText(n) {
  return `${n} ${n === 1 ? 'stream' : 'streams'}`;
}

// How far a stopped scan got, and what it found until then.
function scanStoppedText() {
  const size = state.image.size;
  return `Scan stopped at ${offsetText(state.scanned)}, ${Math.floor(100 * state.scanned / size)}% of ${state.name} ` +
         `(${mibText(state.scanned)} of ${mibText(size)}): ${streamsText(state.streams.length)} found until there. ` +
         '"Resume the scan" goes on from there.';
}

// What a finished scan found, told apart for an empty file, a text file and
// an image with no streams, so that none reads as the others.
function scanDoneText({ streams, text }, minSize, ms) {
  const where = `${state.name}: `;
  if (state.image.size === 0) return `${where}the file is empty: there is nothing in it to find.`;
  if (streams.length === 0 && text) {
    return `${where}this file reads as text, not as a game image: no packed streams are in it. ` +
           'Open the image the game reads its data from.';
  }
  if (streams.length === 0) {
    return `${where}no packed streams of ${countText(minSize)} or more unpacked in its ${sizeText(state.image.size)}` +
           ' (scanned in full). Its data may be stored another way; a smaller "Smallest unpacked size" lists shorter streams.';
  }
  return `${where}${streamsText(streams.length)} found in ${(ms / 1000).toFixed(2)} s. Pick one in the map or the table.`;
}

// ---- The map ----------------------------------------------------------------

// The map is drawn in CSS pixels (its viewBox is its own width), so that a
// stream's mark is a target of at least MIN_TARGET pixels to click or tap
// whatever the screen. Each row is a stretch of the image, labelled with the
// offsets and MiB it starts and ends at; under the streams' lane, its byte
// entropy, shaded as quorvane scan --map shades it (entropyColour).
const SVG = 'http://www.w3.org/2000/svg';
const LABEL_HEIGHT = 15;
const LANE_HEIGHT = 30;
const ROW_GAP = 8;
const ROW_HEIGHT = LABEL_HEIGHT + LANE_HEIGHT + ROW_GAP;
const MIN_TARGET = 24;

// The one shading rule, quorvane scan --map's: 0 bits per byte (one byte
// value throughout) dark blue, rising through red to yellow at 8 (random).
// The same colours in the light and the dark scheme, so that the legend
// says one thing in both.
function entropyColour(bits) {
  const t = Math.min(1, Math.max(0, bits / 8));
  const hex = (v) => Math.trunc(v).toString(16).toUpperCase().padStart(2, '0');
  return `#${hex(40 + 215 * t * t)}${hex(40 + 180 * t)}${hex(110 * (1 - t) + 30)}`;
}

function mapRows(length) {
  return length <= 64 << 10 ? 1 : length <= 16 << 20 ? 4 : 8;
}

// A stream's mark: taller for more unpacked bytes, as quorvane scan --map.
function markHeight(unpacked) {
  return 4 + (LANE_HEIGHT - 4) * Math.log2(unpacked + 1) / 16;
}

function svgNode(parent, name, attributes) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attributes)) node.setAttribute(k, typeof v === 'number' ? v.toFixed(1) : v);
  parent.append(node);
  return node;
}

function markId(offset) {
  return `mark-${offset}`;
}

function drawMap() {
  const svg = $('map');
  svg.replaceChildren();
  const width = Math.max(200, Math.floor(svg.parentElement.getBoundingClientRect().width || 960));
  const length = state.image ? state.image.size : 0;
  const rows = length ? mapRows(length) : 1;
  const height = rows * ROW_HEIGHT;
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.setAttribute('height', String(height));
  // Drawing only, hidden from screen readers: the streams are the options.
  const art = svgNode(svg, 'g', { 'aria-hidden': 'true' });
  const hatch = svgNode(svgNode(art, 'defs', {}), 'pattern',
    { id: 'unscanned', width: 8, height: 8, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' });
  svgNode(hatch, 'rect', { width: 8, height: 8, class: 'unscanned-ground' });
  svgNode(hatch, 'rect', { width: 3, height: 8, class: 'unscanned-stripe' });
  const perRow = Math.max(1, Math.ceil(length / rows));
  const xOf = (offset, row) => width * (offset - row * perRow) / perRow;
  const laneTop = (row) => row * ROW_HEIGHT + LABEL_HEIGHT;
  for (let row = 0; row < rows && length; ++row) {
    const from = row * perRow;
    const to = Math.min(length, from + perRow);
    if (from >= to) break;
    const top = laneTop(row);
    const end = xOf(to, row);
    const label = (x, anchor, text) => { svgNode(art, 'text', { x, y: top - 4, 'text-anchor': anchor, class: 'label' }).textContent = text; };
    label(0, 'start', `${offsetText(from)} · ${mibText(from)}`);
    label(end, 'end', `${offsetText(to)} · ${mibText(to)}`);
    svgNode(art, 'rect', { x: 0, y: top, width: end, height: LANE_HEIGHT, class: 'lane' });
    const cell = state.entropy ? state.entropy.cell : 0;
    for (let c = Math.floor(from / (cell || 1)); cell && c * cell < to && c < state.entropy.values.length; ++c) {
      const start = Math.max(c * cell, from);
      if (start >= state.scanned) break;
      const stop = Math.min(to, (c + 1) * cell, Math.max(state.scanned, start));
      svgNode(art, 'rect', { x: xOf(start, row), y: top + LANE_HEIGHT / 2, width: Math.max(0.5, xOf(stop, row) - xOf(start, row)),
        height: LANE_HEIGHT / 2, fill: entropyColour(state.entropy.values[c]), 'shape-rendering': 'crispEdges' });
    }
    const scanned = Math.min(Math.max(state.scanned, from), to);
    if (scanned < to) {
      svgNode(art, 'rect', { x: xOf(scanned, row), y: top, width: end - xOf(scanned, row), height: LANE_HEIGHT,
        class: 'unscanned', fill: 'url(#unscanned)' });
    }
  }
  for (const s of state.streams) {
    const row = Math.min(rows - 1, Math.floor(s.offset / perRow));
    const x = xOf(s.offset, row);
    const w = Math.min(Math.max(3, width * s.packedSize / perRow), width - x);
    const h = markHeight(s.unpackedSize) / 2;
    const mark = svgNode(art, 'rect', { x, y: laneTop(row) + LANE_HEIGHT / 2 - h, width: w, height: h,
      class: `stream ${s.confidence}${s.offset === state.selected ? ' selected' : ''}` });
    mark.dataset.offset = s.offset;
    // The target to click or tap: the mark's stretch, widened to MIN_TARGET.
    const tw = Math.max(MIN_TARGET, w);
    const target = svgNode(svg, 'rect', { x: Math.min(Math.max(0, x + w / 2 - tw / 2), width - tw), y: laneTop(row),
      width: tw, height: LANE_HEIGHT, class: 'target', id: markId(s.offset), role: 'option',
      'aria-selected': String(s.offset === state.selected), 'aria-label': describe(s) });
    target.dataset.offset = s.offset;
  }
  // With streams the map is a list to pick from with the arrow keys;
  // without, a picture of the image.
  if (state.streams.length) {
    svg.setAttribute('role', 'listbox');
    svg.setAttribute('aria-label', `Map of ${state.name}: ${streamsText(state.streams.length)}; arrow keys pick one`);
    if (streamByOffset(state.selected)) svg.setAttribute('aria-activedescendant', markId(state.selected));
    else svg.removeAttribute('aria-activedescendant');
  } else {
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', state.image ? `Map of ${state.name}: no streams found yet` : 'Map of the image: none opened');
    svg.removeAttribute('aria-activedescendant');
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
    // Above the row pointed at, so that it never hides the row below.
    const box = svg.parentElement.getBoundingClientRect();
    const row = e.target.getBoundingClientRect();
    tip.style.left = `${Math.max(0, Math.min(e.clientX - box.left - 12, box.width - tip.offsetWidth))}px`;
    tip.style.top = `${row.top - box.top - LABEL_HEIGHT - tip.offsetHeight}px`;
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
  // Drawn again at the width it has, as the window changes.
  let pending = false;
  new ResizeObserver(() => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; drawMap(); });
  }).observe(svg.parentElement);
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

// The row that takes the table's one tab stop: the one with focus, else the
// stream shown, else the first.
function drawTable() {
  const body = $('streams').tBodies[0];
  const focused = body.contains(document.activeElement) ? Number(document.activeElement.dataset.offset) : null;
  const rows = sortedStreams().slice(0, MAX_ROWS).map((s) => {
    const tr = document.createElement('tr');
    tr.tabIndex = -1;
    tr.dataset.offset = s.offset;
    tr.setAttribute('aria-selected', String(s.offset === state.selected));
    // The key columns first, so that a narrow screen shows them unscrolled.
    for (const v of [offsetText(s.offset), s.confidence, s.unpackedSize, s.packedSize, ratio(s).toFixed(2), s.repacks]) {
      const td = document.createElement('td');
      td.textContent = v;
      tr.append(td);
    }
    // A stream inside another's literal area says so, as quorvane scan does.
    if (s.nested) tr.cells[0].title = `inside the literal area of the stream at ${offsetText(s.outer)}`;
    return tr;
  });
  body.replaceChildren(...rows);
  const stop = rows.find((tr) => Number(tr.dataset.offset) === (focused ?? state.selected)) ?? rows[0];
  if (stop) stop.tabIndex = 0;
  if (focused !== null && stop) stop.focus();
  $('table-note').textContent = state.streams.length > MAX_ROWS
    ? `The table shows ${MAX_ROWS} of ${state.streams.length} streams, in the order chosen; type an offset below for any other.`
    : '';
  for (const th of $('streams').tHead.rows[0].cells) {
    const key = th.dataset.key;
    th.setAttribute('aria-sort', key === state.sort.key ? (state.sort.down ? 'descending' : 'ascending') : 'none');
  }
}

// Moves the table's tab stop, and the focus, to `tr`.
function focusRow(tr) {
  if (!tr) return;
  for (const other of tr.parentElement.rows) other.tabIndex = -1;
  tr.tabIndex = 0;
  tr.focus();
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
  // One tab stop for the whole table; the arrow keys, Home and End move
  // within it, Enter or Space picks the row.
  body.addEventListener('keydown', (e) => {
    const tr = e.target.closest('tr');
    if (!tr) return;
    const rows = body.rows;
    const moves = {
      ArrowDown: () => tr.nextElementSibling, ArrowUp: () => tr.previousElementSibling,
      Home: () => rows[0], End: () => rows[rows.length - 1],
    };
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      select(Number(tr.dataset.offset));
    } else if (moves[e.key]) {
      e.preventDefault();
      focusRow(moves[e.key]());
    }
  });
}

function drawAll() {
  drawMap();
  drawTable();
  $('found-count').textContent = state.image ? streamsText(state.streams.length) : '';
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
    const info = await tools.call('stream', { image: state.image, imageName: state.name, offset });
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
  const other = !info || !shown || shown.offset !== info.offset;
  shown = info;
  textEditor.streamShown(info);  // game text: web/text_editor.js
  $('stream-panel').hidden = !info;
  if (!info) return;
  if (other) {
    setInsertMessage('', 'note');
    $('room').value = '';
  }
  // Once written over, the stream's room is the one it had in the image as
  // opened, offered in the room field, so that a longer file (the old one
  // put back) fits again.
  const room = state.rooms.get(info.offset);
  if (room !== undefined && room > info.packedSize && (other || $('room').value === '')) $('room').value = String(room);
  $('room-note').textContent = room !== undefined && room > info.packedSize
    ? `The stream took ${countText(room)} in the image as opened; the room is set to that. Empty the field for the ` +
      `${countText(info.packedSize)} of the stream there now.`
    : '';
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

// The insert's message, or a refusal: the last word on the stream's panel,
// so that no earlier result stays shown beside a refusal. `smallest` offers
// the smallest mode in one click when only it fits.
function setInsertMessage(text, kind, smallest = null) {
  $('insert-message').textContent = text;
  $('insert-message').dataset.kind = kind;
  const offer = smallest && smallest.fits && $('mode').value !== 'smallest';
  $('use-smallest').hidden = !offer;
  if (offer) $('use-smallest').textContent = `Use smallest (${countText(smallest.needed)}): fits`;
}

// The room, fill and mode typed, by quorvane insert's rules. Throws
// RangeError in the page's words.
function insertOptions(file) {
  const roomText = $('room').value;
  const fillText = $('fill').value;
  return {
    mode: $('mode').value,
    room: roomText.trim() === '' ? null : parseCount(roomText, 'The room', 1, MAX_ROOM),
    fill: fillText.trim() === '' ? null : parseByteValue(fillText, 'The fill byte'),
    imageName: state.name,
    inputName: file.name || 'edited.bin',
  };
}

async function insertFile(file) {
  if (!shown || !file) return;
  if (state.scanning) {
    // The scan reads the image as it was; its list would hide the change.
    setInsertMessage('The scan is still running: wait for it to end, or stop it, before putting a file in.', 'error');
    say('The scan is still running: wait for it to end, or stop it, before putting a file in.', 'error');
    jobDone();
    return;
  }
  const offset = shown.offset;
  let options;
  try {
    options = insertOptions(file);
  } catch (e) {
    setInsertMessage(`Nothing was changed: ${e.message}.`, 'error');
    say(`Nothing was changed: ${e.message}.`, 'error');
    jobDone();
    return;
  }
  state.lastInsert = file;
  // One byte past the most a stream holds is read at most: the codec's
  // refusal of a longer file is the same for it.
  const most = state.limits.maxUnpacked === null ? file.size : state.limits.maxUnpacked + 1;
  const plain = new Uint8Array(await file.slice(0, most).arrayBuffer());
  await insertPlain(offset, plain, options);
}

// Puts `plain` in at `offset` with `options` (insertOptions'), as the
// edited file or as an insert of a session replayed; the session keeps it.
async function insertPlain(offset, plain, options) {
  setState('working');
  setInsertMessage('', 'note');
  try {
    const plan = await tools.call('plan', { image: state.image, offset, plain, options });
    const image = state.image;
    state.image = new Blob([image.slice(0, offset), plan.span, image.slice(offset + plan.span.length)]);
    state.edited = true;
    if (!state.rooms.has(offset) || state.rooms.get(offset) < plan.room) state.rooms.set(offset, plan.room);
    // A stopped scan read the image as it was: its rest is not to be had.
    if (state.stopped) dropScan();
    $('download-image').disabled = false;
    $('download-patch').disabled = state.image.size > MAX_PATCH_IMAGE || state.original.size > MAX_PATCH_IMAGE;
    const info = await tools.call('stream', { image: state.image, imageName: state.name, offset });
    const i = state.streams.findIndex((s) => s.offset === offset);
    const found = { offset, packedSize: info.packedSize, unpackedSize: info.unpackedSize, tokens: info.literalRuns + info.matches,
      repacks: plan.mode === 'greedy' ? 'classic' : 'smallest', confidence: 'high', confidenceLevel: plan.mode === 'greedy' ? 3 : 2 };
    if (i >= 0) state.streams[i] = found; else state.streams = [...state.streams, found].sort((a, b) => a.offset - b.offset);
    drawAll();
    showStream(info);
    setInsertMessage(plan.message, 'done');
    say(`Inserted at ${offsetText(offset)}: the new image is ready to download as ${editedName(state.name)}.`, 'done');
    await session.recordInsert(offset, plain, options);
    settle();
  } catch (e) {
    setInsertMessage(problem(e), 'error', e.facts?.smallest ?? null);
    say(`Nothing was changed: ${problem(e)}`, 'error');
    settle();
  } finally {
    jobDone();
  }
}

// ---- The session: work kept across a reload ------------------------------------

// The browser's own storage (IndexedDB) keeps the opened image's name and
// size and every insert made into it (its bytes and settings), so that a
// page closed or reloaded before the new image was downloaded can make it
// again: the user opens the same image, and the inserts are replayed onto
// it. The image itself is never stored; the inserts are small (a stream
// unpacks to 64 KiB at most). Storage may be refused (a private window):
// the page then works as before, without the offer.
const session = (() => {
  const KEY = 'current';
  let db = null;
  // The session stored: { name, size, inserts: [{ offset, plain, options }] },
  // and (not stored) `live`: whether the image in the page holds its inserts.
  let kept = null;
  let replaying = false;

  function request(mode, fn) {
    if (!db) return Promise.resolve(null);
    return new Promise((resolve) => {
      const tx = db.transaction('session', mode);
      const r = fn(tx.objectStore('session'));
      tx.oncomplete = () => resolve(r.result ?? null);
      tx.onerror = tx.onabort = () => resolve(null);
    });
  }

  async function start() {
    try {
      db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('vokt-page', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('session');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
    } catch {
      db = null;
    }
    kept = await request('readonly', (store) => store.get(KEY));
    if (kept) kept.live = false;
    if (kept?.inserts?.length) {
      offer(`Your last visit made ${insertsText(kept.inserts.length)} into ${named(kept.name)}, ` +
            `${sizeText(kept.size)}. Open that image again to replay them onto it.`, false);
    }
  }

  const insertsText = (n) => `${n} ${n === 1 ? 'insert' : 'inserts'}`;

  function offer(text, canReplay) {
    $('session').hidden = false;
    $('session-text').textContent = text;
    $('replay').hidden = !canReplay;
    if (canReplay) $('replay').textContent = `Replay the ${insertsText(kept.inserts.length)}`;
  }

  function hide() {
    $('session').hidden = true;
  }

  // A new image is open: offer the inserts kept when it is the image they
  // were made into (same name and size).
  function opened(file) {
    if (kept) kept.live = false;
    if (kept?.inserts?.length && kept.name === (file.name || 'image.bin') && kept.size === file.size) {
      offer(`${named(kept.name)} had ${insertsText(kept.inserts.length)} made into it on your last visit ` +
            '(kept in this browser). Replay them to make that new image again.', true);
    } else if (kept?.inserts?.length) {
      offer(`The ${insertsText(kept.inserts.length)} of your last visit were made into ${named(kept.name)}, ` +
            `${sizeText(kept.size)}, not this image: they are kept until an insert is made into this one.`, false);
    } else {
      hide();
    }
  }

  // An insert went in: it joins the session of this image (a new session
  // when the image is another than the one kept).
  async function recordInsert(offset, plain, options) {
    if (replaying) return;
    const inserts = kept?.live ? kept.inserts : [];
    kept = { name: state.name, size: state.original.size, inserts: [...inserts, { offset, plain, options }] };
    hide();
    await request('readwrite', (store) => store.put(kept, KEY));
    kept.live = true;
  }

  // Makes the kept inserts again, in order, onto the image just opened.
  async function replay() {
    if (!kept?.inserts?.length) return;
    hide();
    replaying = true;
    try {
      for (const { offset, plain, options } of kept.inserts) {
        await select(offset);
        await insertPlain(offset, plain, { ...options, imageName: state.name });
        if ($('insert-message').dataset.kind !== 'done') break;
      }
    } finally {
      replaying = false;
      kept.live = true;
    }
    say(`Replayed ${insertsText(kept.inserts.length)} of your last visit onto ${named(state.name)}: the new image ` +
        `is ready to download as ${editedName(state.name)}.`, 'done');
    jobDone();
  }

  function forget() {
    kept = null;
    hide();
    return request('readwrite', (store) => store.delete(KEY));
  }

  return { start, opened, recordInsert, replay, forget };
})();

// ---- Wiring -------------------------------------------------------------------

// The stream a drop lands on: a row of the table or a mark of the map.
function droppedOnStream(target) {
  const mark = target.closest?.('#streams tbody tr, #map [data-offset]');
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
    const files = e.dataTransfer?.files ?? [];
    if (files.length > 1) {
      // Which of them was meant cannot be told: none is taken.
      say(`${files.length} files were dropped at once: drop one at a time (an image to open, or an edited file on ` +
          'its stream). Nothing was opened.', 'error');
      jobDone();
      return;
    }
    const file = files[0];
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
  $('open').addEventListener('change', (e) => {
    openImage(e.target.files[0]);
    e.target.value = '';
  });
  $('stop-scan').addEventListener('click', () => scanner.call('pause'));
  $('resume-scan').addEventListener('click', () => { if (state.image && state.stopped) scan({ resume: true }); });
  $('rescan').addEventListener('click', () => { if (state.image) scan(); });
  $('offset-form').addEventListener('submit', (e) => {
    e.preventDefault();
    if (!state.image) {
      say('Open an image first.', 'error');
      return;
    }
    let offset;
    try {
      offset = parseOffset($('offset').value);
    } catch (err) {
      say(`${err.message}.`, 'error');
      return;
    }
    // Past 2^53 no image a browser opens has bytes; the worker says so.
    select(offset <= BigInt(MAX_OFFSET) ? Number(offset) : MAX_OFFSET);
  });
  $('download-unpacked').addEventListener('click', () => {
    if (shown) download(new Blob([shown.plain]), unpackedName(state.name, shown.offset));
  });
  $('edited').addEventListener('change', (e) => {
    insertFile(e.target.files[0]);
    e.target.value = '';
  });
  $('use-smallest').addEventListener('click', () => {
    $('mode').value = 'smallest';
    insertFile(state.lastInsert);
  });
  $('download-image').addEventListener('click', () => {
    if (!state.image) return;
    download(state.image, editedName(state.name));
    state.saved = state.image;
  });
  $('download-patch').addEventListener('click', downloadPatch);
  textEditor.setup();  // game text: web/text_editor.js
  $('replay').addEventListener('click', () => session.replay());
  $('forget').addEventListener('click', () => session.forget());
  // Closing or reloading the tab with a new image not downloaded, or with
  // strings typed and not put back, asks first.
  window.addEventListener('beforeunload', (e) => {
    if (!unsaved() && !textEditor.typing()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  Promise.all([tools.call('defaults', {}), session.start()]).then(([limits]) => {
    state.limits = limits;
    $('min-size').placeholder = String(limits.minSize);
    $('min-size').value = String(limits.minSize);
    setState('ready');
    say('Open an image (or drop it on the page) to find its packed streams.');
  });
}

// The patch (BPS or IPS, as chosen) that turns the opened image into the
// new one, made in the tools worker and downloaded.
async function downloadPatch() {
  const format = $('patch-format').value;
  const name = patchName(state.name, format);
  $('download-patch').disabled = true;
  setState('working');
  try {
    const target = state.image;
    const { patch } = await tools.call('patch', { source: state.original, target, format });
    download(new Blob([patch]), name);
    state.saved = target;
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
