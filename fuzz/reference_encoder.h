// The encoder as the format's reference describes it, step by step, with its
// exhaustive search: at every position it examines, every earlier position is
// compared again from the first byte, and the trial length carries over from
// one candidate to the next. Slow (cubic at worst) and obviously so; the
// packed bytes of any faster encoder must equal what this one writes.
//
// Self-contained on purpose: it shares no code with the codec. Inputs are
// 1 to 65535 bytes; the result is the whole packed stream, however long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vokt::reference {

class ReferenceEncoder {
 public:
  std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& input) {
    src_ = &input;
    size_ = input.size();
    srcPos_ = 0;
    literals_.clear();
    bits_.clear();
    bitBuf_ = 0;
    bitCnt_ = 8;

    EmitLiteralRun(CountLiterals());
    while (srcPos_ < size_) {
      if (FindMatches()) EmitMatch(matchPos_, matchLen_);
      const std::size_t n = CountLiterals();
      if (n != 0) WriteBits(0, 1);
      EmitLiteralRun(n);
    }
    bits_.push_back(bitBuf_);

    const std::size_t lengthField = literals_.size() + 2;
    std::vector<std::uint8_t> out(4 + literals_.size() + bits_.size());
    out[0] = static_cast<std::uint8_t>(size_ >> 8 & 0xFF);
    out[1] = static_cast<std::uint8_t>(size_ & 0xFF);
    out[2] = static_cast<std::uint8_t>(lengthField >> 8 & 0xFF);
    out[3] = static_cast<std::uint8_t>(lengthField & 0xFF);
    std::copy(literals_.begin(), literals_.end(), out.begin() + 4);
    std::copy(bits_.begin(), bits_.end(),
              out.begin() + static_cast<std::ptrdiff_t>(4 + literals_.size()));
    return out;
  }

 private:
  bool Equal(std::size_t a, std::size_t b, std::size_t k) const {
    for (std::size_t i = 0; i < k; ++i) {
      if ((*src_)[a + i] != (*src_)[b + i]) return false;
    }
    return true;
  }

  bool FindMatches() {
    matchLen_ = 2;
    std::size_t k = 2;
    for (std::size_t n = srcPos_; n-- > 0;) {
      while (srcPos_ + k <= size_ && Equal(n, srcPos_, k)) {
        matchLen_ = k;
        matchPos_ = n;
        ++k;
      }
    }
    return matchLen_ > 2;
  }

  std::size_t CountLiterals() {
    std::size_t count = 0;
    while (srcPos_ < size_ && !FindMatches()) {
      ++count;
      ++srcPos_;
    }
    srcPos_ -= count;
    return count;
  }

  static unsigned Width(std::size_t x) {
    unsigned w = 0;
    for (; x != 0; x >>= 1) ++w;
    return w;
  }

  void WriteBits(std::size_t value, unsigned count) {
    while (count-- > 0) {
      if (--bitCnt_ < 0) {
        bitCnt_ = 7;
        bits_.push_back(bitBuf_);
        bitBuf_ = 0;
      }
      if ((value >> count) & 1) bitBuf_ = static_cast<std::uint8_t>(bitBuf_ | 1u << bitCnt_);
    }
  }

  void WriteCount(std::size_t value) {
    if (value > 1) {
      for (unsigned i = Width(value) - 1; i-- > 0;) {
        WriteBits(0, 1);
        WriteBits(value >> i & 1, 1);
      }
    }
    WriteBits(1, 1);
  }

  void EmitLiteralRun(std::size_t count) {
    WriteCount(count);
    for (; count != 0; --count) literals_.push_back((*src_)[srcPos_++]);
  }

  void EmitMatch(std::size_t position, std::size_t length) {
    WriteBits(position, Width(srcPos_));
    WriteCount(length - 2);
    srcPos_ += length;
  }

  const std::vector<std::uint8_t>* src_ = nullptr;
  std::size_t size_ = 0;
  std::size_t srcPos_ = 0;
  std::size_t matchLen_ = 2;
  std::size_t matchPos_ = 0;
  std::vector<std::uint8_t> literals_;
  std::vector<std::uint8_t> bits_;
  std::uint8_t bitBuf_ = 0;
  int bitCnt_ = 8;
};

}  // namespace vokt::reference
