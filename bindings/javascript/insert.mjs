// Putting a new stream into an image: the library's insert plan
// (vokt_insert.h: the mode, the fit, the trailing-byte rule, the
// does-not-fit facts), worded as quorvane insert words it, for the web page
// and for programs of their own.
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
// The messages name no command-line option: the page and a program give the
// mode, the room and the fill in their own way.
import { MAX_PACKED_SIZE, VoktError, wholeNumber } from './vokt_api.mjs';
import { byteText, countText, named, offsetText, pastEndText, streamSizeText } from './text.mjs';

function refuse(message) {
  throw new VoktError(message);
}

// The stream at the start of `window` (the image's bytes from `offset` on)
// decoded, or quorvane's refusal that says why there is no clean stream
// there, naming the offset in the image. The page shows a stream with it,
// so that its words are quorvane unpack's.
export function decodeAt(codec, window, imageName, offset) {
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

// Plans the insert of `plain` at `offset` of an image of `imageLength`
// bytes. `window` holds the image's bytes from the offset on: at least the
// room's bytes when `room` is given, otherwise min(MAX_PACKED_SIZE, what is
// left). Options: mode 'greedy' | 'smallest' | 'auto', room (bytes), fill
// (0..255), imageName, inputName (for the messages).
// Returns { span, mode, stream, streamBytes, room, after, message }: `span`
// is what to write at the offset (the stream's bytes, or the whole room when
// filling). Throws VoktError with quorvane insert's message when the insert
// cannot be done (status null, or the codec's status when the bytes cannot
// be packed), or for an option out of its range; nothing is to be written
// then. A stream that does not fit has `smallest` on the error: { needed,
// fits } of the smallest stream when a greedy one was too long, else null.
export function planInsert(codec, window, imageLength, offset, plain, {
  mode = 'greedy', room: roomOption = null, fill = null, imageName = 'image', inputName = 'input',
} = {}) {
  wholeNumber(offset, 'offset', 0, Number.MAX_SAFE_INTEGER);
  if (roomOption !== null) wholeNumber(roomOption, 'room', 1, 0xFFFFFFFF);
  if (fill !== null) wholeNumber(fill, 'fill', 0, 255);
  if (offset >= imageLength) {
    refuse(pastEndText(imageName, imageLength, offset));
  }
  const left = imageLength - offset;
  let room;
  if (roomOption !== null) {
    if (roomOption > left) {
      refuse(`the room of ${countText(roomOption)} runs past the end of ${named(imageName)}, which has ` +
             `${countText(left)} from ${offsetText(offset)} on`);
    }
    room = roomOption;
  } else {
    room = decodeAt(codec, window.subarray(0, Math.min(left, MAX_PACKED_SIZE)), imageName, offset).consumed;
  }
  if (window.length < room) throw new RangeError(`the window holds ${window.length} bytes, the room ${room}`);

  let plan;
  try {
    plan = codec.planStream(plain, { mode, room, filling: fill !== null });
  } catch (e) {
    if (e instanceof VoktError && e.status !== null) throw new VoktError(`${named(inputName)}: ${e.message}`, e.status);
    throw e;
  }
  const where = `the room of ${countText(room)} at ${offsetText(offset)} of ${named(imageName)}`;
  if (!plan.fits) {
    let message = `the ${plan.mode} stream of ${named(inputName)} is ${countText(plan.needed)}, ` +
                  `${countText(plan.over)} over ${where}`;
    if (plan.smallest) {
      const { needed } = plan.smallest;
      message += plan.smallest.fits
        ? `; the smallest mode gives ${countText(needed)}, which fits`
        : `; the smallest mode gives ${countText(needed)}, still ${countText(needed - room)} over`;
    }
    // The facts beside the words, for a front that offers the smallest mode.
    throw Object.assign(new VoktError(message + '; nothing was written'), {
      smallest: plan.smallest && { needed: plan.smallest.needed, fits: plan.smallest.fits },
    });
  }

  const newRoom = Uint8Array.from(window.subarray(0, room));
  newRoom.set(plan.stream.subarray(0, plan.streamBytes));
  if (fill !== null) newRoom.fill(fill, plan.streamBytes);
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
  let message = `inserted ${named(inputName)} (${countText(plain.length)}) as a ${plan.mode} stream of ` +
                `${streamSizeText(plan.needed, plan.stream.length)} into ${where}; ${countText(plan.after)} of the room after it ` +
                (fill !== null ? `set to ${byteText(fill)}` : 'left as they were');
  if (plan.streamBytes < plan.stream.length) message += '; its final byte, which no decoder reads, left out';
  return {
    span: newRoom.subarray(0, plan.span),
    mode: plan.mode,
    stream: plan.stream,
    streamBytes: plan.streamBytes,
    room,
    after: plan.after,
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
