// Patches (IPS and BPS) over the WebAssembly module: the library's C calls
// of vokt_patch.h, create, apply and describe.
//
// As in vokt_api.mjs, bytes are copied in and the result copied out into a
// new Uint8Array. Both images are held in the module's memory at once, so
// the sizes this can take are bounded by it (a few hundred MiB; IPS reaches
// up to 0x100FFFD by its format). A failure is a VoktError whose message is
// the library's own sentence and whose `status` names its kind
// ('WrongSource', 'TargetChecksum', 'OutOfReach', ...), `code` its number in
// vokt.h.
import { VoktError, asBytes, wholeNumber } from './vokt_api.mjs';

// vokt.h's patch statuses, by number, as a VoktError names them.
const PATCH_ERRORS = {
  80: 'NotAPatch', 81: 'Truncated', 82: 'Malformed', 83: 'PatchChecksum', 84: 'WrongSource',
  85: 'TargetChecksum', 86: 'TooLarge', 87: 'OutOfReach', 88: 'BadArgument', 8: 'OutOfMemory',
};
// The largest target applyPatch makes unless told otherwise.
export const MAX_PATCH_TARGET = 1 << 30;
// The layouts in the module: vokt_bytes (pointer, size, owner), a
// vokt_message, vokt_patch_info (uint64_t on 8-byte boundaries).
const BYTES_SIZE = 12;
const MESSAGE_SIZE = 512;
const INFO_SIZE = 160;

// Binds the patch calls to an instantiated module (createVoktWasm's result).
export function bindPatches(wasm) {
  // Runs fn(pointers...) with each of `inputs` copied into the module, and
  // room for a vokt_bytes and a vokt_message after them, then frees them
  // all (and the bytes the library made).
  function withInputs(inputs, fn) {
    const pointers = [];
    const room = (n) => {
      const p = wasm._malloc(Math.max(n, 1));
      if (p === 0) throw new VoktError('there is not enough memory for this patch', 'OutOfMemory');
      pointers.push(p);
      return p;
    };
    let made = 0;
    try {
      for (const bytes of inputs) {
        const p = room(bytes.length);  // before HEAPU8 is read: the memory may grow
        wasm.HEAPU8.set(bytes, p);
      }
      made = room(BYTES_SIZE);
      wasm.HEAPU8.fill(0, made, made + BYTES_SIZE);
      const message = room(MESSAGE_SIZE);
      return fn(...pointers.slice(0, inputs.length), made, message);
    } finally {
      if (made !== 0) wasm._vokt_bytes_free(made);
      pointers.forEach((p) => wasm._free(p));
    }
  }
  function check(status, message) {
    if (status === 0) return;
    const e = new VoktError(wasm.UTF8ToString(message), PATCH_ERRORS[status] ?? null);
    e.code = status;
    throw e;
  }
  const madeBytes = (made) => {
    const [data, size] = new Uint32Array(wasm.HEAPU8.buffer, made, 2);
    return wasm.HEAPU8.slice(data, data + size);
  };

  // The patch that turns source into target: BPS (any sizes; `metadata`, a
  // string, goes inside as UTF-8) or IPS (changes up to 0x100FFFD only, no
  // metadata). Throws VoktError OutOfReach (IPS past its reach), BadArgument.
  function createPatch(source, target, { format = 'bps', metadata = '' } = {}) {
    if (format !== 'bps' && format !== 'ips') throw new RangeError(`format must be 'bps' or 'ips', not ${format}`);
    const from = asBytes(source, 'the source');
    const to = asBytes(target, 'the target');
    const meta = new TextEncoder().encode(metadata);
    return withInputs([from, to, meta], (s, t, m, made, message) => {
      check(wasm._vokt_patch_create(s, from.length, t, to.length, format === 'ips' ? 0 : 1, m, meta.length,
        made, message), message);
      return madeBytes(made);
    });
  }

  // The target the patch (either format, told by its magic) makes of source.
  // A BPS patch refuses the wrong source (WrongSource, naming the size or
  // CRC-32 that differs), a damaged patch (PatchChecksum), a wrong result
  // (TargetChecksum); any malformed patch is NotAPatch, Truncated or
  // Malformed; a target over maxTargetSize bytes is TooLarge. A
  // maxTargetSize that is no whole number of 1 or more is a VoktError.
  function applyPatch(source, patch, { maxTargetSize = MAX_PATCH_TARGET } = {}) {
    const from = asBytes(source, 'the source');
    const bytes = asBytes(patch, 'the patch');
    wholeNumber(maxTargetSize, 'maxTargetSize', 1, Number.MAX_SAFE_INTEGER);
    return withInputs([from, bytes], (s, p, made, message) => {
      check(wasm._vokt_patch_apply(s, from.length, p, bytes.length, BigInt(maxTargetSize), made, 0, message),
        message);
      return madeBytes(made);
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
    return withInputs([bytes, new Uint8Array(INFO_SIZE)], (p, info, made, message) => {
      check(wasm._vokt_patch_describe(p, bytes.length, info, 0, 0, message), message);
      const d = new DataView(wasm.HEAPU8.buffer);
      const u64 = (at) => Number(d.getBigUint64(info + at, true));
      const u32 = (at) => d.getUint32(info + at, true);
      if (u32(0) === 0) {
        return { format: 'ips', patchSize: u64(8), entries: u64(16), truncateTo: u32(32) === 1 ? u64(40) : null,
          targetSize: u64(24) };
      }
      const metadataAt = u64(80);
      return {
        format: 'bps', patchSize: u64(8), entries: u64(16), sourceSize: u64(48), targetSize: u64(56),
        sourceCrc: u32(64), targetCrc: u32(68), patchCrc: u32(72), patchCrcMatches: u32(76) === 1,
        metadata: new TextDecoder().decode(bytes.subarray(metadataAt, metadataAt + u64(88))),
        bytesByAction: { SourceRead: u64(128), TargetRead: u64(136), SourceCopy: u64(144), TargetCopy: u64(152) },
      };
    });
  }

  return { createPatch, applyPatch, describePatch };
}
