// The encoder as the format defines it, search included, kept as the yardstick
// for the indexed one.
//
// ReferenceFindMatch is the format's exhaustive search, written step by step
// as it is defined: every earlier position from the nearest down, a trial
// length that is not reset between candidates, and the whole run compared
// again each time it grows by one byte. It is quadratic in the position and
// more in long runs, so tests call it only where that stays cheap.
//
// ReferenceCompress is the greedy driver on top of it, with its own bit
// writer, and no limit on the stream length: it returns the stream the format
// defines even when that is longer than 65535 bytes (which the codec refuses).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vokt::test {

struct ReferenceMatch {
  bool Usable = false;    // a match of 3 bytes or more starts here
  std::uint16_t Len = 2;  // the length left in FMatchLen
  std::uint16_t Pos = 0;  // the position left in FMatchPos; read only when Usable
};

// Whether the k bytes at a and b are equal. A plain loop, not memcmp: the
// fuzzers' memcmp hook would record every one of the search's comparisons.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t k) {
  for (std::uint32_t i = 0; i < k; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline ReferenceMatch ReferenceFindMatch(const std::uint8_t* src, std::uint32_t size,
                                         std::uint32_t at) {
  ReferenceMatch m;
  std::uint32_t k = 2;
  for (std::uint32_t n = at; n-- > 0;) {
    while (at + k <= size && SameBytes(src + n, src + at, k)) {
      m.Len = static_cast<std::uint16_t>(k);
      m.Pos = static_cast<std::uint16_t>(n);
      ++k;
    }
  }
  m.Usable = m.Len > 2;
  return m;
}

class ReferenceEncoder {
 public:
  std::vector<std::uint8_t> Compress(const std::uint8_t* src, std::uint32_t size) {
    src_ = src;
    size_ = size;
    pos_ = 0;
    literals_.clear();
    bits_.clear();
    bitBuf_ = 0;
    bitCnt_ = 8;

    EmitLiteralRun(CountLiterals());
    while (pos_ < size_) {
      const ReferenceMatch m = ReferenceFindMatch(src_, size_, pos_);
      if (m.Usable) {
        WriteBits(m.Pos, Width(pos_));
        WriteCount(m.Len - 2u);
        pos_ += m.Len;
      }
      const std::uint32_t n = CountLiterals();
      if (n != 0) WriteBits(0, 1);
      EmitLiteralRun(n);
    }
    bits_.push_back(bitBuf_);

    const std::uint32_t lengthField = static_cast<std::uint32_t>(literals_.size()) + 2;
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size & 0xFF),
                                  static_cast<std::uint8_t>((lengthField >> 8) & 0xFF),
                                  static_cast<std::uint8_t>(lengthField & 0xFF)};
    out.resize(4 + literals_.size() + bits_.size());
    std::copy(literals_.begin(), literals_.end(), out.begin() + 4);
    std::copy(bits_.begin(), bits_.end(),
              out.begin() + 4 + static_cast<std::ptrdiff_t>(literals_.size()));
    return out;
  }

 private:
  static std::uint32_t Width(std::uint32_t x) {
    std::uint32_t w = 0;
    for (; x != 0; x >>= 1) ++w;
    return w;
  }

  std::uint32_t CountLiterals() {
    std::uint32_t count = 0;
    while (pos_ < size_ && !ReferenceFindMatch(src_, size_, pos_).Usable) {
      ++count;
      ++pos_;
    }
    pos_ -= count;
    return count;
  }

  void EmitLiteralRun(std::uint32_t count) {
    WriteCount(count);
    for (; count != 0; --count) literals_.push_back(src_[pos_++]);
  }

  void WriteCount(std::uint32_t value) {
    if (value > 1) {
      for (int i = static_cast<int>(Width(value)) - 2; i >= 0; --i) {
        WriteBits(0, 1);
        WriteBits((value >> i) & 1u, 1);
      }
    }
    WriteBits(1, 1);
  }

  void WriteBits(std::uint32_t value, std::uint32_t count) {
    while (count != 0) {
      --count;
      if (--bitCnt_ < 0) {
        bitCnt_ = 7;
        bits_.push_back(bitBuf_);
        bitBuf_ = 0;
      }
      bitBuf_ = static_cast<std::uint8_t>(bitBuf_ | (((value >> count) & 1u) << bitCnt_));
    }
  }

  const std::uint8_t* src_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t pos_ = 0;
  std::vector<std::uint8_t> literals_;
  std::vector<std::uint8_t> bits_;
  std::uint8_t bitBuf_ = 0;
  int bitCnt_ = 8;
};

}  // namespace vokt::test
