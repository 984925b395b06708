// Reading the bit stream of a packed stream many bits at a time.
//
// The bit stream is MSB first. BitWindow keeps the next bits at the top of a
// 64-bit buffer and tops it up a whole word at a time: one 8-byte load, one
// shift, one OR, however many bits were taken since the last refill. After a
// refill at least 56 bits are valid, which holds any token of a stream the
// encoder writes: a 16-bit position field with a count code of up to 31 bits
// and the flag bit after it, or a flag bit and a literal run's count code.
//
// Count codes are k pairs "0 d" closed by a 1. The first bit of every pair
// lies at an even offset from the start of the code, so the code ends at the
// first 1 among those bits: one count-leading-zeros over the buffer, masked
// to those offsets, gives its length without looking at one bit at a time.
// For a match the code starts after a position field whose width changes
// only at powers of two, so the mask stays the same from one match to the
// next and the width is not in the chain of reads from one token to the next.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "codec/byte_ops.h"

namespace vokt {

class BitWindow {
 public:
  // Reads from bit bitPos of `bits` on; loads never touch `loadEnd` or
  // anything past it, and the 8 bytes from bitPos's byte must lie before it.
  BitWindow(const std::uint8_t* bits, std::size_t bitPos, const std::uint8_t* loadEnd)
      : next_(bits + (bitPos >> 3)), end_(loadEnd) {
    Refill();
    Skip(static_cast<unsigned>(bitPos & 7));
  }

  // Whether Refill may load: the next 8 bytes lie before loadEnd.
  bool CanRefill() const { return end_ - next_ >= 8; }

  // Tops the buffer up to at least 56 valid bits. The bits below the valid
  // ones may already hold bits of the next byte to load: that load puts the
  // same bits over them.
  void Refill() {
    buf_ |= LoadBE64(next_) >> avail_;
    next_ += (63 - avail_) >> 3;
    avail_ |= 56;
  }

  // The buffer: its top Avail() bits are the next bits of the stream.
  std::uint64_t Peek() const { return buf_; }
  unsigned Avail() const { return avail_; }

  // Takes n <= Avail() bits.
  void Skip(unsigned n) {
    buf_ <<= n;
    avail_ -= n;
  }

  // The index of the next bit to read, counted from `bits`.
  std::size_t BitPos(const std::uint8_t* bits) const {
    return static_cast<std::size_t>(next_ - bits) * 8 - avail_;
  }

 private:
  const std::uint8_t* next_;  // the next byte to load
  const std::uint8_t* end_;
  std::uint64_t buf_ = 0;
  unsigned avail_ = 0;  // valid bits at the top of buf_
};

// The first bits of the pairs of a count code that starts at the top of the
// buffer; for one that starts `at` bits down, kStopBits >> at.
inline constexpr std::uint64_t kStopBits = 0xAAAAAAAAAAAAAAAAull;

// For the count code that starts `at` bits below the top of w, with
// stops = kStopBits >> at: the number of bits of its pairs, 2k. More than 30
// when the code has 16 data bits or more (its value would not fit 16 bits)
// or does not end within w.
inline unsigned CodePairBits(std::uint64_t w, unsigned at, std::uint64_t stops) {
  return static_cast<unsigned>(std::countl_zero((w & stops) | 1)) - at;
}

// The values of the short count codes, those of at most 5 pairs, by the 12
// bits that start with the code (0 where none ends within them). Most
// codes are that short, and one load gives their value where gathering the
// data bits from between the pairs' first bits takes a dozen operations.
inline constexpr unsigned kShortCodeBits = 12;
inline constexpr unsigned kShortCodePairBits = 10;
struct TShortCodeValues {
  std::uint8_t Value[std::size_t{1} << kShortCodeBits];
  constexpr TShortCodeValues() : Value() {
    for (unsigned i = 0; i < std::size(Value); ++i) {
      unsigned value = 1;
      for (unsigned at = 0; at <= kShortCodePairBits; at += 2) {
        const unsigned bit = kShortCodeBits - 1 - at;  // the pair's first bit, or the closing 1
        if (((i >> bit) & 1u) != 0) {
          Value[i] = static_cast<std::uint8_t>(value);
          break;
        }
        value = value * 2 + ((i >> (bit - 1)) & 1u);
      }
    }
  }
};
inline constexpr TShortCodeValues kShortCodeValues{};

// The value of that code, whose pairs take pairBits (at most 30) bits: 1
// followed by the pairs' data bits.
inline std::size_t CodeValue(std::uint64_t w, unsigned at, unsigned pairBits) {
  if (pairBits <= kShortCodePairBits) {
    return kShortCodeValues.Value[(w << at) >> (64 - kShortCodeBits)];
  }
  auto t = static_cast<std::uint32_t>(((w << at) >> 32) >> (32 - pairBits));
  // The low bit of each pair, packed into half as many bits.
  t = (t | t >> 1) & 0x33333333u;
  t = (t | t >> 2) & 0x0F0F0F0Fu;
  t = (t | t >> 4) & 0x00FF00FFu;
  t = (t | t >> 8) & 0x0000FFFFu;
  return (std::size_t{1} << (pairBits / 2)) | t;
}

}  // namespace vokt
