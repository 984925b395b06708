// False finds: a scan of random bytes at the default settings finds nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"
#include "codec/scan_core.h"
#include "vokt/scan.hpp"

namespace vokt {
namespace {

TEST(Scan, SixteenMebibytesOfRandomBytesHoldNoStream) {
  for (const std::uint32_t seed : {2024u, 7u}) {
    const test::Bytes image = test::RandomBytes(16u << 20, seed);
    std::vector<FoundStream> found;
    ASSERT_EQ(ScanBuffer(image.data(), image.size(), {}, found), Status::Ok);
    std::string list;
    for (const FoundStream& f : found) list += std::to_string(f.offset) + " ";
    EXPECT_EQ(list, "") << seed;
  }
}

}  // namespace
}  // namespace vokt
