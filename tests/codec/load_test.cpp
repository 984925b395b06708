// One codec object packing and unpacking thousands of inputs in a row, as a
// tool that links the library does: every result right, and the scratch the
// object keeps between calls reused rather than piled up.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/ucompressor.h"
#include "support/bytes.h"
#include "support/sanitizers.h"

namespace vokt::test {
namespace {

// Whether the process's peak memory follows the codec's. AddressSanitizer
// holds freed memory back on purpose, and valgrind's tools (which come in
// through their preload library) keep books that grow; both check leaks
// themselves.
bool PeakFollowsTheCodec() {
#ifdef VOKT_UNDER_ASAN
  return false;
#else
  const char* preload = std::getenv("LD_PRELOAD");
  return preload == nullptr || std::strstr(preload, "vgpreload") == nullptr;
#endif
}

TEST(Load, OneCodecServesThousandsOfCallsWithoutGrowing) {
  // The codec keeps scratch between calls; it may reuse it, not pile it up.
  TCompressor codec;
  Bytes packed(TCompressor::kMaxStreamSize);
  Bytes unpacked(TCompressor::kMinDecodeBuffer);
  auto cycle = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      const Bytes input = VariedInput(i);
      const std::uint16_t n = codec.Compress(
          input.data(), packed.data(), static_cast<std::uint16_t>(input.size()), packed.size());
      ASSERT_EQ(codec.Status(), TCodecStatus::Ok) << i;
      const std::uint16_t consumed = codec.PackedSize(packed.data(), n);
      ASSERT_TRUE(consumed == n || (consumed + 1 == n && packed[n - 1u] == 0x80)) << i;
      const std::uint16_t m = codec.Decompress(packed.data(), n, unpacked.data(), unpacked.size());
      ASSERT_EQ(codec.Status(), TCodecStatus::Ok) << i;
      ASSERT_TRUE(std::equal(input.begin(), input.end(), unpacked.begin(), unpacked.begin() + m))
          << i;
    }
  };
  cycle(0, 200);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  cycle(200, 3200);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  if (PeakFollowsTheCodec()) {
    EXPECT_LE(after.ru_maxrss, before.ru_maxrss + 2048) << "KiB";
  }
}

}  // namespace
}  // namespace vokt::test
