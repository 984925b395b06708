// Both packers against the slow models that define what they must write, on
// small inputs (the models are quadratic and worse):
//
//   * up to 2 KiB, Compress's stream equals that of the step-by-step
//     reference encoder in tests/models/reference_search.h (the exhaustive
//     search, as the format defines it), byte for byte;
//   * at every position the greedy packer asks, the match finder answers as
//     the exhaustive search does, under a work allowance small enough that
//     it hands over to the suffix array early (most inputs under 2 KiB never
//     reach the default one): so the suffix array's answers are held against
//     the definition too, not only the hash chains';
//   * the smallest mode against the search over every parse is
//     smallest_fuzzer.cpp's (its parse would cost many times the rest here).
//
// Input: the bytes to pack. The first byte also sets the allowance: bit 0
// is the work per position (0 or 1), bits 1-7 the slack in steps of 8 units.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/match_finder.h"
#include "codec/ucompressor.h"
#include "fuzz_check.h"
#include "models/reference_search.h"
#include "vokt/codec.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vokt::TCodecStatus;
using vokt::TCompressor;

constexpr std::size_t kReferenceLimit = 2048;

void CheckGreedyStream(const Bytes& input) {
  TCompressor codec;
  Bytes stream(TCompressor::kMaxStreamSize);
  const std::uint16_t n = codec.Compress(input.data(), stream.data(),
                                         static_cast<std::uint16_t>(input.size()), stream.size());
  const Bytes want = vokt::test::ReferenceEncoder().Compress(
      input.data(), static_cast<std::uint32_t>(input.size()));
  if (want.size() > TCompressor::kMaxStreamSize) {
    FUZZ_CHECK(codec.Status() == TCodecStatus::StreamTooLong,
               "a stream of %zu bytes is not refused (status %d)", want.size(),
               static_cast<int>(codec.Status()));
    return;
  }
  FUZZ_CHECK(codec.Status() == TCodecStatus::Ok, "Compress status %d",
             static_cast<int>(codec.Status()));
  stream.resize(n);
  FUZZ_CHECK(stream == want, "stream differs from the reference encoder's");
}

// The positions the greedy packer asks, in its order: each literal and each
// match start.
void CheckEarlyHandOver(const Bytes& input) {
  const auto size = static_cast<std::uint32_t>(input.size());
  vokt::TMatchFinder finder;
  const std::uint32_t perPosition = input[0] & 1u;
  const std::uint32_t slack = (std::uint32_t{input[0]} >> 1) * 8;
  finder.SetWorkLimit(perPosition, slack);
  finder.Start(input.data(), static_cast<std::uint16_t>(size));
  bool anyUsable = false;
  for (std::uint32_t p = 0; p < size;) {
    const vokt::test::ReferenceMatch want = vokt::test::ReferenceFindMatch(input.data(), size, p);
    const vokt::TMatchCandidate got = finder.At(static_cast<std::uint16_t>(p));
    FUZZ_CHECK((got.Len >= 3) == want.Usable, "at %u: finder length %u, search %u (%s)", p, got.Len,
               want.Len, finder.Indexed() ? "suffix array" : "chains");
    if (want.Usable) {
      FUZZ_CHECK(got.Len == want.Len && got.Pos == want.Pos,
                 "at %u: finder %u bytes at %u, search %u at %u (%s)", p, got.Len, got.Pos,
                 want.Len, want.Pos, finder.Indexed() ? "suffix array" : "chains");
    }
    anyUsable = anyUsable || want.Usable;
    p += want.Usable ? want.Len : 1;
  }
  // With no allowance at all, the first usable match is the suffix array's.
  FUZZ_CHECK(perPosition != 0 || slack != 0 || !anyUsable || finder.Indexed(),
             "no allowance, yet no hand-over to the suffix array");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kReferenceLimit) return 0;
  const Bytes input(data, data + size);
  CheckGreedyStream(input);
  CheckEarlyHandOver(input);
  return 0;
}
