// State and small operations shared by the decoder and the encoder.
#include "ucompressor.h"

namespace vokt {

// clang-format off
const std::uint8_t BitWidthTable[256] = {
    0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
// clang-format on

TCompressor::TCompressor() = default;

// Clears the counters of one call; the buffer addresses and the last match
// stay, since every call sets what it reads before reading it.
void TCompressor::Reset() {
  FSize = 0;
  FSrcPos = 0;
  FDstPos = 0;
  FBitBuf = 0;
  FBitCnt = 0;
  FBitPos = 0;
  FStatus = TCodecStatus::Ok;
}

std::uint16_t TCompressor::ReadWordBE(std::uint16_t Pos) const {
  return static_cast<std::uint16_t>(FSrc[Pos] * 256u + FSrc[Pos + 1u]);
}

// Unlike BitWidth, 0 counts as one bit: this sizes count codes, where 0 and 1
// share the one-bit code.
std::uint8_t TCompressor::BitLength(std::uint16_t x) const {
  std::uint8_t n = 1;
  while (x > 1) {
    x = static_cast<std::uint16_t>(x >> 1);
    ++n;
  }
  return n;
}

}  // namespace vokt
