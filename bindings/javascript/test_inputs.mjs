// Test inputs the JavaScript module's tests (test/) share: deterministic bytes of a
// few kinds (xorshift, so every run is the same), and a comparison. No
// tests of its own.

export function random(n, seed = 1, alphabet = 256) {
  const out = new Uint8Array(n);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < n; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[i] = x % alphabet;
  }
  return out;
}

// n bytes of words, as a game's text might read.
export function text(n, seed = 7) {
  const words = ['the ', 'marsh ', 'lantern ', 'ferry ', 'token ', 'water ', 'reed ', 'boat '];
  return new TextEncoder().encode(Array.from(random(n, seed, words.length), (i) => words[i]).join('')).subarray(0, n);
}

export const equal = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
