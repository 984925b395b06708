// Numbers as people type them into the page and programs pass them on as
// text, read by quorvane's rules (app/quorvane/numbers.cpp), so that a value
// the command line refuses is refused here too, and one it takes means the
// same: an offset or a byte value is hexadecimal ("2000", "$2000",
// "0x2000"; blanks and a "+" in front allowed), a count or a size decimal
// unless it has "0x" in front. Nothing else: no exponent, no sign, no
// fraction, no blank inside. The tests hold each rule against quorvane.
//
// It imports nothing, so the page's build puts it into the page's script as
// it is. Each call returns the number or throws a RangeError whose message
// names the field as the caller calls it (the page's labels, not options).

const HEX_DIGITS = /^[0-9a-f]+$/i;

// "[blanks][+][$ or 0x]digits": a hexadecimal number of up to 64 bits, as a
// BigInt, or null.
function hexNumber(text) {
  let t = text.replace(/^[ \t]*/, '');
  if (t.startsWith('+')) t = t.slice(1);
  if (t.startsWith('$')) t = t.slice(1);
  else if (/^0x./i.test(t)) t = t.slice(2);
  if (!HEX_DIGITS.test(t)) return null;
  const value = BigInt(`0x${t}`);
  return value < 1n << 64n ? value : null;
}

// An offset: 0 to FFFFFFFFFFFFFFFF, as a BigInt (offsets past 2^53 are
// past the end of every image a browser opens, but are offsets all the same).
export function parseOffset(text) {
  const value = hexNumber(text);
  if (value === null) {
    throw new RangeError(`"${text}" is not a hexadecimal offset up to FFFFFFFFFFFFFFFF (e.g. 2000, $2000, 0x2000)`);
  }
  return value;
}

// A byte value, 00 to FF, read as an offset is.
export function parseByteValue(text, what) {
  const value = hexNumber(text);
  if (value === null || value > 0xFFn) {
    throw new RangeError(`${what} "${text}" is not a byte value from 00 to FF (hexadecimal, as offsets: 2A, $2A, 0x2A)`);
  }
  return Number(value);
}

// A count from `least` to `most`: decimal, or hexadecimal with "0x".
export function parseCount(text, what, least, most) {
  const hex = /^0x./i.test(text);
  const digits = hex ? text.slice(2) : text;
  const ok = digits.length <= 16 && (hex ? HEX_DIGITS : /^[0-9]+$/).test(digits);
  const value = ok ? BigInt(hex ? `0x${digits}` : digits) : null;
  if (value === null || value < BigInt(least) || value > BigInt(most)) {
    throw new RangeError(`${what} "${text}" is not a number from ${least} to ${most} (decimal, or hexadecimal with 0x)`);
  }
  return Number(value);
}

// The largest room an insert takes, as quorvane insert's: 256 MiB.
export const MAX_ROOM = 256 << 20;
