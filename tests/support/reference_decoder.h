// The decoder as the format defines it, step by step and bit by bit, with the
// format's 16-bit wrapping counters and the buffer sizes the format assumes
// (a source of 131073 bytes, an output of 131070). The yardstick for the
// codec's decoder, whose fast path must not change any result.
#pragma once

#include <cstdint>
#include <vector>

namespace vokt::test {

struct ReferenceDecoded {
  bool Ended = false;         // false: gave up after `steps` tokens or 64 bits per step
  std::vector<std::uint8_t> Out;  // the output buffer, 131070 bytes
  std::uint16_t Count = 0;    // Decompress result
  std::uint16_t Consumed = 0; // PackedSize result
};

// `src` must hold 131073 bytes; `out` starts as `outInit` (131070 bytes).
inline ReferenceDecoded ReferenceDecode(const std::vector<std::uint8_t>& src,
                                        std::vector<std::uint8_t> out, std::uint32_t steps) {
  ReferenceDecoded r;
  const std::uint16_t size = static_cast<std::uint16_t>(src[0] * 256u + src[1]);
  const std::size_t bitsAt = std::size_t{static_cast<std::uint16_t>(src[2] * 256u + src[3])} + 2;
  std::uint16_t srcPos = 4;
  std::uint16_t dstPos = 0;
  std::uint16_t bitPos = 0;
  std::uint8_t bitBuf = 0;
  int bitCnt = 0;
  std::uint64_t bitsRead = 0;  // a bound on the work: gives up past it
  const std::uint64_t bitBudget = std::uint64_t{steps} * 64;
  const auto bit = [&]() -> unsigned {
    ++bitsRead;
    if (--bitCnt < 0) {
      bitCnt = 7;
      bitBuf = src[bitsAt + bitPos];
      ++bitPos;
    }
    const unsigned b = bitBuf >> 7;
    bitBuf = static_cast<std::uint8_t>(bitBuf << 1);
    return b;
  };
  const auto count = [&]() -> std::uint16_t {
    std::uint16_t value = 1;
    for (;;) {
      if (bit() != 0 || bitsRead > bitBudget) break;
      if (std::uint32_t{dstPos} + value >= size) break;
      value = static_cast<std::uint16_t>(value * 2u + bit());
    }
    return value;
  };
  const auto width = [](std::uint16_t x) {
    int w = 0;
    for (; x != 0; x = static_cast<std::uint16_t>(x >> 1)) ++w;
    return w;
  };
  const auto literals = [&]() {
    for (std::uint16_t n = count(); n != 0; --n) out[dstPos++] = src[srcPos++];
  };
  literals();
  for (std::uint32_t step = 0; dstPos < size; ++step) {
    if (step == steps || bitsRead > bitBudget) {
      r.Out = std::move(out);
      return r;
    }
    std::uint16_t position = 0;
    for (int w = width(dstPos); w > 0; --w) position = static_cast<std::uint16_t>(position * 2u + bit());
    const std::uint16_t total = static_cast<std::uint16_t>(count() + 2u);
    for (std::uint32_t i = 0; i < total; ++i) out[dstPos++] = out[position + i];
    if (dstPos >= size) break;
    if (bit() == 0) literals();
  }
  if (bitsRead > bitBudget) {
    r.Out = std::move(out);
    return r;
  }
  r.Ended = true;
  r.Count = dstPos;
  r.Consumed = static_cast<std::uint16_t>(srcPos + bitPos);
  r.Out = std::move(out);
  return r;
}

}  // namespace vokt::test
