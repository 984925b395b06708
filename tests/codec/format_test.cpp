// The small operations both directions share.
#include <gtest/gtest.h>

#include "codec/ucompressor.h"

namespace vokt {
namespace {

// Zero has no significant bits, so its width is 0.
TEST(BitWidth, CountsSignificantBitsAcrossTheByteBoundary) {
  const struct {
    std::uint16_t x;
    int width;
  } cases[] = {
      {0, 0},   {1, 1},   {2, 2},    {3, 2},      {4, 3},      {255, 8},
      {256, 9}, {511, 9}, {512, 10}, {32767, 15}, {32768, 16}, {65535, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(BitWidth(c.x), c.width) << "x=" << c.x;
  // The table is recounted by shifting each byte value down to zero: 5 goes 5, 2, 1, which makes 3
  // bits.
  for (unsigned i = 0; i < 256; ++i) {
    unsigned bits = 0;
    for (unsigned v = i; v != 0; v >>= 1) ++bits;
    ASSERT_EQ(BitWidthTable[i], bits) << i;
  }
}

// A zero still counts as one bit here; for the other values checked, the result is the plain count
// of significant bits.
TEST(BitLength, GivesOneForZeroUnlikeBitWidth) {
  TCompressor c;
  EXPECT_EQ(c.BitLength(0), 1);
  EXPECT_EQ(c.BitLength(1), 1);
  EXPECT_EQ(c.BitLength(2), 2);
  EXPECT_EQ(c.BitLength(7), 3);
  EXPECT_EQ(c.BitLength(8), 4);
  EXPECT_EQ(c.BitLength(65535), 16);
}

// The result is 0 or 1, not the masked value: bit 15 gives 1, not 0x8000.
TEST(GetBit, ReadsEachBitFromTheLeastSignificant) {
  EXPECT_EQ(GetBit(0x8001, 0), 1);
  EXPECT_EQ(GetBit(0x8001, 1), 0);
  EXPECT_EQ(GetBit(0x8001, 15), 1);
}

}  // namespace
}  // namespace vokt
