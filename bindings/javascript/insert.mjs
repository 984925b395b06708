// Putting a new stream into an image, with quorvane insert's fit check and
// its messages, word for word, so that the web page and the command line
// tell a user the same thing.
//
// The image itself is never copied: planInsert is given the image's bytes
// from the offset on (as many as the room can take, or one stream's worth
// when the room is the old stream's length) and the image's length, and
// returns only the bytes that change. A page can so edit an image of
// gigabytes that it holds as a Blob, and compose the new image from the old
// one's slices and these bytes.
//
// The room is, by default, the length of the stream now at the offset, which
// must decode cleanly, so a wrong offset is refused rather than written over.
// A stream longer than the room is refused with how many bytes it is over
// and, for a greedy stream, what the smallest mode would give. Nothing past
// the room is written; its bytes after the new stream stay as they were, or
// are set to `fill`. A stream whose last byte holds only the trailing bit no
// decoder reads may go without that byte when only that byte does not fit.
// Mode 'auto' packs greedy (the classic packer's bytes) when that fits and
// smallest when only that does.

import { MAX_PACKED_SIZE, MAX_UNPACKED_SIZE, VoktError, offsetText } from './vokt_api.mjs';

const countText = (n) => `${n} ${n === 1 ? 'byte' : 'bytes'}`;
const byteText = (b) => '0x' + b.toString(16).toUpperCase().padStart(2, '0');
const named = (name) => `"${name}"`;

function refuse(message) {
  throw new VoktError(message);
}

// The stream at the start of `window` decoded, or the refusal that says why
// there is no clean stream there.
function decodeRoom(codec, window, imageName, offset) {
  const where = ` at ${offsetText(offset)} of ${named(imageName)}`;
  let decoded;
  try {
    decoded = codec.unpackStream(window, 0);
  } catch (e) {
    if (!(e instanceof VoktError)) throw e;
    if (e.status === 'CutShort') refuse(`the stream${where} runs past the end of the data: check the offset`);
    if (e.status !== null) refuse(`no packed stream${where}: ${e.message}; check the offset`);
    refuse(`no clean packed stream${where}: it decodes to ${e.decoded} bytes where its header says ` +
           `${e.header}; check the offset`);
  }
  return decoded;
}

function packOrRefuse(codec, plain, mode, inputName) {
  try {
    return codec.pack(plain, { smallest: mode === 'smallest' });
  } catch (e) {
    if (e instanceof VoktError) refuse(`${named(inputName)}: ${e.message}`);
    throw e;
  }
}

// Plans the insert of `plain` at `offset` of an image of `imageLength`
// bytes. `window` holds the image's bytes from the offset on: at least the
// room's bytes when `room` is given, otherwise min(MAX_PACKED_SIZE, what is
// left). Options: mode 'greedy' | 'smallest' | 'auto', room (bytes), fill
// (0..255), imageName, inputName (for the messages).
// Returns { span, mode, stream, streamBytes, room, after, message }: `span`
// is what to write at the offset (the stream's bytes, or the whole room when
// filling). Throws VoktError (status null) with quorvane insert's message
// when the insert cannot be done; nothing is to be written then.
export function planInsert(codec, window, imageLength, offset, plain, {
  mode = 'greedy', room: roomOption = null, fill = null, imageName = 'image', inputName = 'input',
} = {}) {
  if (offset >= imageLength) {
    refuse(`${named(imageName)} has ${imageLength} bytes: offset ${offsetText(offset)} is past its end`);
  }
  const left = imageLength - offset;
  let room;
  if (roomOption !== null) {
    if (roomOption > left) {
      refuse(`--room ${roomOption} runs past the end of ${named(imageName)}, which has ` +
             `${countText(left)} from ${offsetText(offset)} on`);
    }
    room = roomOption;
  } else {
    room = decodeRoom(codec, window.subarray(0, Math.min(left, MAX_PACKED_SIZE)), imageName, offset).consumed;
  }
  if (window.length < room) throw new RangeError(`the window holds ${window.length} bytes, the room ${room}`);
  const oldRoom = window.subarray(0, room);

  if (plain.length === 0) refuse(`${named(inputName)} is empty: a packed stream holds 1 to 65535 bytes`);
  if (plain.length > MAX_UNPACKED_SIZE) {
    refuse(`${named(inputName)} has more than 65535 bytes: a packed stream holds at most 65535; split it`);
  }
  let used = mode === 'smallest' ? 'smallest' : 'greedy';
  let stream = packOrRefuse(codec, plain, used, inputName);
  let needed = codec.readLength(stream);
  const where = `the room of ${countText(room)} at ${offsetText(offset)} of ${named(imageName)}`;
  if (needed > room && mode === 'auto') {
    const smallest = packOrRefuse(codec, plain, 'smallest', inputName);
    if (codec.readLength(smallest) <= room) {
      used = 'smallest';
      stream = smallest;
      needed = codec.readLength(smallest);
    }
  }
  if (needed > room) {
    let message = `the ${used} stream of ${named(inputName)} is ${countText(needed)}, ` +
                  `${countText(needed - room)} over ${where}`;
    if (used === 'greedy') {
      const smallest = codec.readLength(packOrRefuse(codec, plain, 'smallest', inputName));
      message += smallest <= room
        ? `; --smallest gives ${countText(smallest)}, which fits`
        : `; --smallest gives ${countText(smallest)}, still ${countText(smallest - room)} over`;
    }
    refuse(message + '; nothing was written');
  }

  // The whole stream when it fits; otherwise without its final byte.
  const streamBytes = stream.length <= room ? stream.length : needed;
  const newRoom = Uint8Array.from(oldRoom);
  newRoom.set(stream.subarray(0, streamBytes));
  if (fill !== null) newRoom.fill(fill, streamBytes);
  const back = (() => {
    try {
      return codec.unpackStream(newRoom, 0).bytes;
    } catch {
      return null;
    }
  })();
  if (back === null || back.length !== plain.length || !back.every((b, i) => b === plain[i])) {
    refuse(`the packed stream of ${named(inputName)} does not decode back to it; nothing was written ` +
           '(please report this)');
  }
  const after = room - streamBytes;
  let message = `inserted ${named(inputName)} (${countText(plain.length)}) as a ${used} stream of ` +
                `${countText(streamBytes)} into ${where}; ${countText(after)} of the room after it ` +
                (fill !== null ? `set to ${byteText(fill)}` : 'left as they were');
  if (streamBytes < stream.length) message += '; its final byte, which no decoder reads, left out';
  return {
    span: newRoom.subarray(0, fill !== null ? room : streamBytes),
    mode: used,
    stream,
    streamBytes,
    room,
    after,
    message,
  };
}

// planInsert on an image held whole: returns the plan and the new image, a
// copy with the span in place.
export function insert(codec, image, offset, plain, options = {}) {
  const window = image.subarray(offset, offset + Math.max(MAX_PACKED_SIZE, options.room ?? 0));
  const plan = planInsert(codec, window, image.length, offset, plain, options);
  const copy = Uint8Array.from(image);
  copy.set(plan.span, offset);
  return { ...plan, image: copy };
}
