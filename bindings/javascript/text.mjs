// The words and numbers of every message the JavaScript module and the page
// show, written once: offsets and byte values in hex as quorvane writes
// them, counts of bytes, quoted names.
//
// It imports nothing, so the page's build puts it into both of its scripts
// as it is, with only the `export` words taken out.

// "0x2000": upper-case hex digits, at least four, as quorvane writes offsets.
export function offsetText(offset) {
  return '0x' + offset.toString(16).toUpperCase().padStart(4, '0');
}

// "0x0A": one byte value, as quorvane writes a fill byte.
export function byteText(value) {
  return '0x' + value.toString(16).toUpperCase().padStart(2, '0');
}

// "1 byte", "378 bytes".
export function countText(n) {
  return `${n} ${n === 1 ? 'byte' : 'bytes'}`;
}

// A stream's size: the bytes decoding reads, and the bytes the packer wrote
// when it wrote one more, the final byte that holds only the trailing bit.
export function streamSizeText(read, written) {
  return written > read ? `${countText(read)} (${written} with the final byte that holds only the trailing bit)`
    : countText(read);
}

// A file name in a message, in double quotes.
export function named(name) {
  return `"${name}"`;
}

// quorvane's refusal of an offset at or past an image's end.
export function pastEndText(imageName, imageLength, offset) {
  return `${named(imageName)} has ${imageLength} bytes: offset ${offsetText(offset)} is past its end`;
}
