// Packing then unpacking any input of 1 to 65535 bytes gives the input back;
// Compress never refuses an input whose stream must fit, fits a destination
// of exactly the stream's length and refuses one byte less. Compress gets
// destinations of the exact size it may use, so ASan sees any write past
// them.
//
// The smallest mode's checks are smallest_fuzzer.cpp's: its parse would cost
// many times the rest of a run here.
//
// Whether the bytes are the right ones, against the slow models that define
// them, is reference_fuzzer.cpp's work, on small inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/ucompressor.h"
#include "fuzz_check.h"
#include "vokt/codec.hpp"

namespace {

using vokt::TCodecStatus;
using vokt::TCompressor;

// Inputs up to this size are also packed into destinations of exactly their
// stream's length and one byte less.
constexpr std::size_t kExactRoomLimit = 8192;

// No input byte costs more than 10 bits: a literal is 8 bits plus at most 2
// bits of run code and flag, a match byte at most 6 bits. A stream of up to
// this bound always fits the format, so Compress may not refuse it.
std::size_t WorstStreamSize(std::size_t n) { return 4 + (10 * n + 1 + 7) / 8; }

// One codec object packs every time, as a program packing many inputs
// would: its working memory is kept from one call to the next.
std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& input, std::size_t dstLen,
                               TCodecStatus& status) {
  static TCompressor codec;
  std::vector<std::uint8_t> dst(dstLen);
  const std::uint16_t n = codec.Compress(input.data(), dst.data(),
                                         static_cast<std::uint16_t>(input.size()), dst.size());
  status = codec.Status();
  dst.resize(n);
  return dst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > TCompressor::kMaxStreamSize) return 0;
  const std::vector<std::uint8_t> input(data, data + size);

  TCodecStatus status = TCodecStatus::Ok;
  // Room for the longest stream the input can have: no more is needed, and
  // a smaller buffer is cheaper to clear on every run.
  const std::vector<std::uint8_t> stream =
      Pack(input, std::min(WorstStreamSize(size), TCompressor::kMaxStreamSize), status);
  if (size == 0) {
    FUZZ_CHECK(status == TCodecStatus::EmptyInput && stream.empty(), "empty input packed");
    return 0;
  }
  if (status != TCodecStatus::Ok) {
    FUZZ_CHECK(status == TCodecStatus::StreamTooLong, "Compress status %d",
               static_cast<int>(status));
    FUZZ_CHECK(WorstStreamSize(size) > TCompressor::kMaxStreamSize,
               "refused an input of %zu bytes, whose stream always fits", size);
    return 0;
  }
  FUZZ_CHECK(stream.size() >= 5 && stream.size() <= WorstStreamSize(size),
             "stream of %zu bytes for %zu input bytes", stream.size(), size);

  // Unpacks from an exact copy.
  {
    TCompressor codec;
    const std::vector<std::uint8_t> src = stream;
    const std::uint16_t consumed = codec.PackedSize(src.data(), src.size());
    FUZZ_CHECK(codec.Status() == TCodecStatus::Ok, "PackedSize status %d",
               static_cast<int>(codec.Status()));
    // The trailing bit after a final match may sit alone in a last byte 80
    // that decoding never fetches.
    FUZZ_CHECK(consumed == src.size() || (consumed + 1u == src.size() && src.back() == 0x80),
               "PackedSize %u of a %zu-byte stream", consumed, src.size());
    std::vector<std::uint8_t> out(TCompressor::kMinDecodeBuffer);
    const std::uint16_t n = codec.Decompress(src.data(), src.size(), out.data(), out.size());
    FUZZ_CHECK(codec.Status() == TCodecStatus::Ok, "Decompress status %d",
               static_cast<int>(codec.Status()));
    FUZZ_CHECK(n == size, "unpacked %u of %zu bytes", n, size);
    out.resize(n);
    FUZZ_CHECK(out == input, "unpacked bytes differ from the input");
  }

  // The destination bound holds exactly: the stream's own length is room
  // enough, one byte less is refused.
  if (size <= kExactRoomLimit) {
    TCodecStatus exact = TCodecStatus::Ok;
    FUZZ_CHECK(Pack(input, stream.size(), exact) == stream && exact == TCodecStatus::Ok,
               "a destination of the stream's length is not enough");
    TCodecStatus tight = TCodecStatus::Ok;
    const std::vector<std::uint8_t> none = Pack(input, stream.size() - 1, tight);
    FUZZ_CHECK(tight == TCodecStatus::StreamTooLong && none.empty(),
               "a destination one byte short is not refused (status %d)", static_cast<int>(tight));
    // Below a header and one bit-stream byte, whatever the stream.
    TCodecStatus tiny = TCodecStatus::Ok;
    FUZZ_CHECK(Pack(input, size % 5, tiny).empty() && tiny == TCodecStatus::StreamTooLong,
               "a destination of %zu bytes is not refused (status %d)", size % 5,
               static_cast<int>(tiny));
  }
  return 0;
}
