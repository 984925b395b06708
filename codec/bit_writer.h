// Writing the bit stream of a packed stream, many bits at a time.
//
// The bit stream is MSB first. TBitWriter gathers bits at the top of a 64-bit
// accumulator and stores them four whole bytes at a time, so a token costs a
// shift and an OR or two rather than a loop over its bits. Only complete bytes
// are stored before Finish, and Finish stores the last, partly filled one with
// zeros below its bits: the writer never stores a byte the stream does not
// have, so a buffer of exactly the stream's bit-stream length is enough.
//
// Both packers write through it: the greedy one into its scratch, the
// smallest one straight into the destination.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vokt {

// The bits of x at the odd places 1, 3, 5, ...: bit i of x goes to bit 2i + 1.
// A count code is its data bits each behind a 0, which is x spread this way.
constexpr std::uint32_t SpreadToOddBits(std::uint32_t x) {
  x &= 0xFFFFu;
  x = (x | x << 8) & 0x00FF00FFu;
  x = (x | x << 4) & 0x0F0F0F0Fu;
  x = (x | x << 2) & 0x33333333u;
  x = (x | x << 1) & 0x55555555u;
  return x << 1;
}

class TBitWriter {
 public:
  // Writes to out[0..capacity). A stream that would need more is cut there
  // and reported by Overflowed.
  TBitWriter(std::uint8_t* out, std::size_t capacity) : FOut(out), FCapacity(capacity) {}

  // Appends the low count bits of value, highest first; count <= 32.
  void Bits(std::uint32_t value, unsigned count) {
    if (count == 0) return;
    const std::uint64_t v = value & (~std::uint64_t{0} >> (64 - count));
    // The accumulator holds fewer than 32 bits here, so 63 or fewer after.
    FAcc |= v << (64 - FFill - count);
    FFill += count;
    if (FFill >= 32) {
      StoreBytes(4);
      FFill -= 32;
    }
  }

  // Appends the count code of v < 65536: the bits of v below its top one,
  // each behind a 0, and a closing 1. 0 and 1 share the single bit 1.
  void CountCode(std::uint32_t v) {
    const unsigned pairs = v > 1 ? static_cast<unsigned>(std::bit_width(v)) - 1 : 0;
    Bits(SpreadToOddBits(v & ((1u << pairs) - 1u)) | 1u, 2 * pairs + 1);
  }

  // Stores the last, partly filled byte, if any. Call once, at the end.
  void Finish() {
    StoreBytes((FFill + 7) / 8);
    FFill = 0;
  }

  // Bits appended so far; bytes stored so far (all of them after Finish).
  std::size_t BitsWritten() const { return FStored * 8 + FFill; }
  std::size_t BytesStored() const { return FStored; }
  // Whether some byte did not fit the capacity (it was not stored).
  bool Overflowed() const { return FOverflowed; }

 private:
  // Stores the top n <= 4 bytes of the accumulator and shifts them out.
  void StoreBytes(unsigned n) {
    if (n == 4 && FCapacity - FStored >= 4) {
      const std::uint32_t top = static_cast<std::uint32_t>(FAcc >> 32);
      const std::uint8_t bytes[4] = {
          static_cast<std::uint8_t>(top >> 24), static_cast<std::uint8_t>(top >> 16),
          static_cast<std::uint8_t>(top >> 8), static_cast<std::uint8_t>(top)};
      std::memcpy(FOut + FStored, bytes, 4);
      FStored += 4;
    } else {
      if (FCapacity - FStored < n) {
        FOverflowed = true;
        n = static_cast<unsigned>(FCapacity - FStored);
      }
      for (unsigned i = 0; i < n; ++i) {
        FOut[FStored + i] = static_cast<std::uint8_t>(FAcc >> (56 - 8 * i));
      }
      FStored += n;
    }
    FAcc <<= 32;
  }

  std::uint8_t* FOut;
  std::size_t FCapacity;
  std::size_t FStored = 0;
  std::uint64_t FAcc = 0;  // the bits not yet stored, from the top down
  unsigned FFill = 0;      // how many
  bool FOverflowed = false;
};

}  // namespace vokt
