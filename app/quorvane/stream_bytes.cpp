// A stream's bytes in memory: decoding the one at an offset, packing, and
// the facts about a stream the commands report (see stream_bytes.h).
#include "quorvane/stream_bytes.h"

#include "quorvane/errors.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "text/wording.h"

namespace quorvane {

// `offset` and `image` serve only the messages: `at` must already begin at the stream. Bytes after
// the stream's end are no error, so callers may hand over more than it needs.
DecodedStream DecodeAt(const Bytes& at, const std::string& image, std::uint64_t offset) {
  const std::string where = " at " + OffsetText(offset) + " of " + InputName(image);
  DecodedStream d;
  d.plain.resize(vokt::kMaxUnpackedSize + 1);
  vokt::Codec codec;
  const vokt::Result r = codec.Unpack(at.data(), at.size(), d.plain.data(), d.plain.size());
  const vokt::Result header = vokt::UnpackedSize(at.data(), at.size());
  // Tested ahead of the general failure below, which would catch it too, to give the reader the
  // more telling message.
  if (r.status == vokt::Status::CutShort) {
    throw JobError("the stream" + where + " runs past the end of the data: check the offset");
  }
  if (!r.ok()) {
    throw JobError("no packed stream" + where + ": " + vokt::StatusText(r.status) +
                   "; check the offset");
  }
  // Random data may decode without an error, so the header's size must match as well: 96 bytes
  // decoded under a header that says 100 are refused, and so is an empty result.
  if (!header.ok() || header.written != r.written || r.written == 0) {
    throw JobError("no clean packed stream" + where + ": it decodes to " +
                   std::to_string(r.written) + " bytes where its header says " +
                   std::to_string(header.written) + "; check the offset");
  }
  d.plain.resize(r.written);
  d.consumed = r.consumed;
  return d;
}

Bytes PackBytes(vokt::Codec& codec, const Bytes& plain, vokt::PackMode mode,
                const std::string& input) {
  // The buffer starts at the packer's upper bound for this input and is cut to the bytes written
  // once packing has succeeded.
  Bytes stream(vokt::PackBound(plain.size()));
  const vokt::Result r = codec.Pack(plain.data(), plain.size(), stream.data(), stream.size(), mode);
  if (!r.ok()) throw JobError(InputName(input) + ": " + vokt::StatusText(r.status));
  stream.resize(r.written);
  return stream;
}

std::size_t ReadLength(const Bytes& stream) {
  return vokt::PackedSize(stream.data(), stream.size()).consumed;
}

std::string StreamSizeText(std::size_t read, std::size_t written) {
  std::string text = vokt::ByteCount(read);
  if (written > read) {
    text +=
        " (" + std::to_string(written) + " with the final byte that holds only the trailing bit)";
  }
  return text;
}

// Any mode other than Smallest is reported as "greedy".
const char* ModeName(vokt::PackMode mode) {
  return mode == vokt::PackMode::Smallest ? "smallest" : "greedy";
}

}  // namespace quorvane
