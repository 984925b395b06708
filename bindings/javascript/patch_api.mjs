// Patches (IPS and BPS) over the WebAssembly module: the patch module's
// create, apply and describe (vokt/patch.hpp, patch_exports.cpp).
//
// As in vokt_api.mjs, bytes are copied in and the result copied out into a
// new Uint8Array. Both images are held in the module's memory at once, so
// the sizes this can take are bounded by it (a few hundred MiB; IPS reaches
// 16 MiB at most by its format). A failure is a VoktError whose message is
// the patch module's own sentence and whose `status` names its kind
// ('WrongSource', 'TargetChecksum', 'OutOfReach', ...), `code` null.
import { VoktError, asBytes, wholeNumber } from './vokt_api.mjs';

// vokt::patch::ErrorKind, in its order; a call's status is 1 + its index.
const PATCH_ERRORS = [
  'NotAPatch', 'Truncated', 'Malformed', 'PatchChecksum', 'WrongSource', 'TargetChecksum',
  'TooLarge', 'OutOfReach', 'BadArgument',
];
const OUT_OF_MEMORY = 100;
// The largest target applyPatch makes unless told otherwise.
export const MAX_PATCH_TARGET = 1 << 30;

// Binds the patch calls to an instantiated module (createVoktWasm's result).
export function bindPatches(wasm) {
  const results = () => new Float64Array(wasm.HEAPU8.buffer, wasm._vokt_js_results(), 16);

  // Runs fn(pointers...) with each of `inputs` copied into the module, then
  // frees them.
  function withInputs(inputs, fn) {
    const pointers = [];
    try {
      for (const bytes of inputs) {
        const p = wasm._malloc(Math.max(bytes.length, 1));
        if (p === 0) throw new VoktError('there is not enough memory for this patch', 'OutOfMemory');
        pointers.push(p);
        wasm.HEAPU8.set(bytes, p);
      }
      return fn(...pointers);
    } finally {
      pointers.forEach((p) => wasm._free(p));
    }
  }
  function check(status) {
    if (status === 0) return;
    const kind = status === OUT_OF_MEMORY ? 'OutOfMemory' : PATCH_ERRORS[status - 1] ?? null;
    const e = new VoktError(wasm.UTF8ToString(wasm._vokt_js_patch_text()), kind);
    e.code = null;
    throw e;
  }
  const made = () => {
    const p = wasm._vokt_js_patch_bytes();
    return wasm.HEAPU8.slice(p, p + results()[0]);
  };

  // The patch that turns source into target: BPS (any sizes; `metadata`, a
  // string, goes inside as UTF-8) or IPS (changes below 16 MiB only, no
  // metadata). Throws VoktError OutOfReach (IPS past its reach), BadArgument.
  function createPatch(source, target, { format = 'bps', metadata = '' } = {}) {
    if (format !== 'bps' && format !== 'ips') throw new RangeError(`format must be 'bps' or 'ips', not ${format}`);
    const from = asBytes(source, 'the source');
    const to = asBytes(target, 'the target');
    const meta = new TextEncoder().encode(metadata);
    return withInputs([from, to, meta], (s, t, m) => {
      check(wasm._vokt_js_patch_create(s, from.length, t, to.length, format === 'ips' ? 0 : 1, m, meta.length));
      return made();
    });
  }

  // The target the patch (either format, told by its magic) makes of source.
  // A BPS patch refuses the wrong source (WrongSource, naming the size or
  // CRC-32 that differs), a damaged patch (PatchChecksum), a wrong result
  // (TargetChecksum); any malformed patch is NotAPatch, Truncated or
  // Malformed; a target over maxTargetSize bytes is TooLarge. A
  // maxTargetSize that is no whole number of 0 or more is a VoktError.
  function applyPatch(source, patch, { maxTargetSize = MAX_PATCH_TARGET } = {}) {
    const from = asBytes(source, 'the source');
    const bytes = asBytes(patch, 'the patch');
    wholeNumber(maxTargetSize, 'maxTargetSize', 0, Number.MAX_SAFE_INTEGER);
    return withInputs([from, bytes], (s, p) => {
      check(wasm._vokt_js_patch_apply(s, from.length, p, bytes.length, maxTargetSize));
      return made();
    });
  }

  // What the patch says of itself: { format: 'ips'|'bps', patchSize,
  // entries (records or actions), and for IPS truncateTo (or null) and
  // targetSize (the least the records reach); for BPS sourceSize,
  // targetSize, sourceCrc, targetCrc, patchCrc, patchCrcMatches, metadata,
  // bytesByAction {SourceRead, TargetRead, SourceCopy, TargetCopy} }.
  // Throws as applyPatch does for a patch that cannot be read.
  function describePatch(patch) {
    const bytes = asBytes(patch, 'the patch');
    return withInputs([bytes], (p) => {
      check(wasm._vokt_js_patch_describe(p, bytes.length));
      const r = Array.from(results().subarray(0, 14));
      if (r[0] === 0) {
        return { format: 'ips', patchSize: r[1], entries: r[2], truncateTo: r[3] < 0 ? null : r[3], targetSize: r[5] };
      }
      return {
        format: 'bps', patchSize: r[1], entries: r[2], sourceSize: r[4], targetSize: r[5],
        sourceCrc: r[6], targetCrc: r[7], patchCrc: r[8], patchCrcMatches: r[9] === 1,
        metadata: wasm.UTF8ToString(wasm._vokt_js_patch_text()),
        bytesByAction: { SourceRead: r[10], TargetRead: r[11], SourceCopy: r[12], TargetCopy: r[13] },
      };
    });
  }

  return { createPatch, applyPatch, describePatch };
}
