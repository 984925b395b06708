// The smallest mode on any input of up to 65535 bytes, in a harness of its
// own: its parse costs many times what the other packing harnesses check,
// which stay on the greedy path.
//
//   * it is never refused when greedy packs, never longer than greedy, well
//     formed under the strict reader of tests/models/strict_reader.h, and
//     decoded back by the codec with nothing left over;
//   * a destination of the stream's length gives the same bytes;
//   * up to 256 bytes, the library's pack checks (pack_checks.h): one Codec
//     object and one reused C packer, that have just packed the same input
//     greedily, pack it as a fresh object does into destinations one byte
//     short, exact and larger, writing nothing past the stream; and the
//     object then packs greedily again as a fresh one does (the switch
//     between the modes keeps nothing it should not);
//   * up to 48 bytes, the stream is as short as the search over every parse
//     (tests/models/brute_force_parse.h) finds, with the same parse.
//
// Input: the bytes to pack (the round trip's seeds are seeds here too). The
// extra room of the "larger" destinations is the last byte's low six bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/core.h"
#include "codec/ucompressor.h"
#include "fuzz_check.h"
#include "models/brute_force_parse.h"
#include "models/strict_reader.h"
#include "pack_checks.h"
#include "vokt.h"
#include "vokt/codec.hpp"

namespace {

using vokt::fuzz::Bytes;
using vokt::fuzz::CheckPack;
using vokt::fuzz::Packed;
using vokt::fuzz::PackFresh;

constexpr std::size_t kPackChecksLimit = 256;
constexpr std::size_t kBruteForceLimit = 48;

// The greedy stream of the classic packer, empty when it refuses the input.
Bytes Greedy(const Bytes& input) {
  static vokt::TCompressor codec;
  Bytes dst(vokt::TCompressor::kMaxStreamSize);
  const std::uint16_t n = codec.Compress(input.data(), dst.data(),
                                         static_cast<std::uint16_t>(input.size()), dst.size());
  dst.resize(codec.Status() == vokt::TCodecStatus::Ok ? n : 0);
  return dst;
}

void CheckStream(const Bytes& input, const Bytes& greedy, const Packed& smallest) {
  const vokt::Result& r = smallest.result;
  if (!r.ok()) {
    FUZZ_CHECK(r.status == vokt::Status::StreamTooLong, "smallest: status %d",
               static_cast<int>(r.status));
    FUZZ_CHECK(greedy.empty(), "smallest refused what greedy packs");
    return;
  }
  const Bytes& stream = smallest.stream;
  FUZZ_CHECK(greedy.empty() || stream.size() <= greedy.size(),
             "smallest stream of %zu bytes, greedy %zu", stream.size(), greedy.size());
  const vokt::model::StrictReadResult strict = vokt::model::StrictRead(stream);
  FUZZ_CHECK(strict.ok, "smallest stream not well formed: %s", strict.problem.c_str());
  FUZZ_CHECK(strict.output == input, "smallest stream reads back to other bytes");
  vokt::TCompressor codec;
  Bytes out(vokt::TCompressor::kMinDecodeBuffer);
  const std::uint16_t n = codec.Decompress(stream.data(), stream.size(), out.data(), out.size());
  FUZZ_CHECK(codec.Status() == vokt::TCodecStatus::Ok && n == input.size() &&
                 codec.Consumed() == stream.size() &&
                 std::equal(input.begin(), input.end(), out.begin()),
             "smallest stream decodes to other bytes (status %d, %u bytes, consumed %u of %zu)",
             static_cast<int>(codec.Status()), n, codec.Consumed(), stream.size());
  if (input.size() <= kBruteForceLimit) {
    const vokt::model::BruteForceResult best = vokt::model::BruteForceSmallest(input);
    FUZZ_CHECK(best.streamBytes == stream.size(), "smallest stream %zu bytes, the search finds %zu",
               stream.size(), best.streamBytes);
    FUZZ_CHECK(best.tokens == strict.tokens, "smallest parse is not the one the tie rule picks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vokt::kMaxUnpackedSize) return 0;
  const Bytes input(data, data + size);
  const Bytes greedy = Greedy(input);
  if (size > kPackChecksLimit) {
    // A destination of the stream's length: exactly allocated, so ASan sees
    // a write past it.
    const Packed smallest = PackFresh(input, vokt::PackMode::Smallest);
    if (smallest.result.ok()) {
      Bytes exact(smallest.stream.size());
      const vokt::Result r = vokt::core::Pack(input.data(), input.size(), exact.data(),
                                              exact.size(), vokt::PackMode::Smallest);
      FUZZ_CHECK(r.ok() && exact == smallest.stream,
                 "smallest: a destination of the stream's length gives other bytes");
    }
    CheckStream(input, greedy, smallest);
    return 0;
  }
  const std::size_t extra = size == 0 ? 0 : data[size - 1] & 63u;
  vokt::core::Codec codec;
  vokt_packer* packer = vokt_packer_new();
  FUZZ_CHECK(packer != nullptr, "no packer");
  if (size == 0) {
    // Refused as EmptyInput, by every front (CheckPack holds it).
    CheckPack(codec, packer, input, vokt::PackMode::Smallest, extra);
    vokt_packer_free(packer);
    return 0;
  }
  CheckPack(codec, packer, input, vokt::PackMode::Greedy, extra);
  CheckStream(input, greedy, CheckPack(codec, packer, input, vokt::PackMode::Smallest, extra));
  CheckPack(codec, packer, input, vokt::PackMode::Greedy, extra);
  vokt_packer_free(packer);
  return 0;
}
