// Byte operations that the match search, the suffix side and the decoder
// share: word loads of a fixed byte order, the common-prefix length of two
// byte ranges, and the forward copy of a match whose source may overlap what
// it writes.
//
// Loads go through std::memcpy, so they need no alignment and break no
// aliasing rule; compilers turn them into one load (and one byte swap when the
// machine's order is the other one). Everything here is a header of inline
// functions: the callers are inner loops.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vokt {

// The bytes of x in reverse order. Compilers recognise the pattern and emit
// one byte-swap instruction.
constexpr std::uint64_t ReverseBytes(std::uint64_t x) {
  x = (x & 0x00FF00FF00FF00FFull) << 8 | ((x >> 8) & 0x00FF00FF00FF00FFull);
  x = (x & 0x0000FFFF0000FFFFull) << 16 | ((x >> 16) & 0x0000FFFF0000FFFFull);
  return x << 32 | x >> 32;
}

// The 8 bytes at p as a number, first byte least significant.
inline std::uint64_t LoadLE64(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = ReverseBytes(x);
  return x;
}

// The 8 bytes at p as a number, first byte most significant.
inline std::uint64_t LoadBE64(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::little) x = ReverseBytes(x);
  return x;
}

// The count < 8 bytes at p as the low bytes of a number, first byte least
// significant: what LoadLE64 gives for them where 8 bytes cannot be read.
inline std::uint64_t LoadLEShort(const std::uint8_t* p, std::size_t count) {
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < count; ++i) x |= std::uint64_t{p[i]} << (8 * i);
  return x;
}

// The length of the common prefix of a[0..limit) and b[0..limit), knowing
// that the first `from` bytes agree (from <= limit). Reads no byte at or past
// index limit of either range; compares 8 bytes a step, and the first
// differing byte of a step is the lowest set bit of the two words' XOR.
inline std::uint32_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from,
                                  std::uint32_t limit) {
  std::uint32_t i = from;
  for (; i + 8 <= limit; i += 8) {
    const std::uint64_t diff = LoadLE64(a + i) ^ LoadLE64(b + i);
    if (diff != 0) return i + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// Writes total bytes to buf[to..) from buf[from..), as if one byte after the
// other from the lowest up: a source that starts below `to` and reaches into
// it repeats the bytes the copy has just written (a run of one byte, or of a
// short period). Any other source is copied as it was before the call.
inline void CopyForward(std::uint8_t* buf, std::size_t from, std::size_t to, std::size_t total) {
  if (from >= to || from + total <= to) {
    std::memmove(buf + to, buf + from, total);
    return;
  }
  // The result repeats the `period` bytes before `to`: write them once, then
  // double the repeated stretch by copying what is already written.
  const std::size_t period = to - from;
  std::memcpy(buf + to, buf + from, period);
  for (std::size_t done = period; done < total;) {
    const std::size_t step = std::min(done, total - done);
    std::memcpy(buf + to + done, buf + to, step);
    done += step;
  }
}

}  // namespace vokt
