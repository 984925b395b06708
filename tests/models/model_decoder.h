// A plain decoder of the packed format, written to be read rather than to be
// fast: one bit at a time, one byte at a time, every counter with the width
// the format gives it. The fuzzers (and the unit tests) hold TCompressor's
// decoder against it.
//
// It follows the same rules as the real decoder for what the bare format
// leaves open:
//   * a source byte at or past the end of the source is never read; needing
//     one makes the stream "cut short" and decoding stops;
//   * an output index at or past the end of the destination is never written
//     ("output full"); a match source there reads as 0;
//   * once the output length or the bit-stream index has wrapped from 65535
//     to 0 for the 64th time, the stream is "endless" and decoding stops;
//   * once decoding has failed, every bit of a newly fetched byte is 1, so a
//     code being read ends at once, and nothing more is written.
// Self-contained on purpose: it shares no code with the codec.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vokt::model {

enum class Outcome { Ok, CutShort, Endless, OutputFull };

struct Result {
  Outcome outcome = Outcome::Ok;
  std::uint16_t outputLength = 0;  // what Decompress returns
  std::uint16_t consumed = 0;      // what PackedSize returns
  std::size_t reach = 0;           // one past the highest source index read
  std::vector<std::uint8_t> dst;   // the destination after decoding
};

class ModelDecoder {
 public:
  static constexpr unsigned kLapLimit = 64;

  // Decodes src into a destination that starts as `dst` (its size is the
  // destination's size; pass an empty one to decode without keeping output,
  // as PackedSize does).
  Result Run(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t> dst, bool keep) {
    *this = ModelDecoder{};  // every run starts from nothing
    src_ = &src;
    keep_ = keep;
    r_ = Result{};
    r_.dst = std::move(dst);
    if (src.size() < 4) {
      r_.outcome = Outcome::CutShort;
      return Finish();
    }
    size_ = static_cast<std::uint16_t>(src[0] * 256 + src[1]);
    bitsStart_ = static_cast<std::size_t>(src[2] * 256 + src[3]) + 2;
    srcPos_ = 4;
    r_.reach = 4;

    LiteralRun();
    while (Ok() && outLen_ < size_) {
      const std::uint16_t position = ReadBits(Width(outLen_));
      Match(position);
      if (!Ok() || outLen_ >= size_) break;
      if (ReadBit() == 0) LiteralRun();
    }
    return Finish();
  }

 private:
  bool Ok() const { return r_.outcome == Outcome::Ok; }
  void Fail(Outcome o) {
    if (Ok()) r_.outcome = o;
  }

  Result Finish() {
    r_.outputLength = outLen_;
    r_.consumed = static_cast<std::uint16_t>(srcPos_ + bitPos_);
    return std::move(r_);
  }

  // Number of significant bits of x.
  static unsigned Width(std::uint16_t x) {
    unsigned w = 0;
    while (x != 0) {
      ++w;
      x = static_cast<std::uint16_t>(x >> 1);
    }
    return w;
  }

  std::uint16_t ReadBit() {
    if (bitsLeft_ == 0) {
      bitsLeft_ = 8;
      if (!Ok()) {
        byte_ = 0xFF;
      } else if (bitsStart_ + bitPos_ >= src_->size()) {
        Fail(Outcome::CutShort);
        byte_ = 0xFF;
      } else {
        byte_ = (*src_)[bitsStart_ + bitPos_];
        r_.reach = std::max(r_.reach, bitsStart_ + bitPos_ + 1);
        bitPos_ = static_cast<std::uint16_t>(bitPos_ + 1);
        if (bitPos_ == 0 && ++bitLaps_ >= kLapLimit) Fail(Outcome::Endless);
      }
    }
    --bitsLeft_;
    return static_cast<std::uint16_t>((byte_ >> bitsLeft_) & 1);
  }

  std::uint16_t ReadBits(unsigned count) {
    std::uint16_t v = 0;
    for (unsigned i = 0; i < count; ++i) v = static_cast<std::uint16_t>(v * 2 + ReadBit());
    return v;
  }

  std::uint16_t ReadCount() {
    std::uint16_t v = 1;
    while (ReadBit() == 0) {
      if (static_cast<std::uint32_t>(outLen_) + v >= size_) break;
      v = static_cast<std::uint16_t>(v * 2 + ReadBit());
    }
    return v;
  }

  // Appends one byte; false once decoding has to stop.
  bool Put(std::uint8_t b) {
    if (keep_) {
      if (outLen_ >= r_.dst.size()) {
        Fail(Outcome::OutputFull);
        return false;
      }
      r_.dst[outLen_] = b;
    }
    outLen_ = static_cast<std::uint16_t>(outLen_ + 1);
    return true;
  }

  void LiteralRun() {
    std::uint16_t n = ReadCount();
    while (n != 0 && Ok()) {
      if (srcPos_ >= src_->size()) {
        Fail(Outcome::CutShort);
        return;
      }
      r_.reach = std::max(r_.reach, std::size_t{srcPos_} + 1);
      if (!Put((*src_)[srcPos_])) return;
      srcPos_ = static_cast<std::uint16_t>(srcPos_ + 1);
      --n;
      if (outLen_ == 0 && ++outLaps_ >= kLapLimit) Fail(Outcome::Endless);
    }
  }

  void Match(std::uint16_t position) {
    const auto total = static_cast<std::uint16_t>(ReadCount() + 2);
    if (!Ok()) return;
    const std::uint16_t start = outLen_;
    if (!keep_) {
      // With no output kept nothing stops a match midway: only the output
      // length moves (modulo 2^16, as one Put at a time would move it).
      outLen_ = static_cast<std::uint16_t>(outLen_ + total);
    }
    for (std::size_t i = 0; keep_ && i < total; ++i) {
      const std::size_t from = std::size_t{position} + i;  // no wrap: a plain sum
      std::uint8_t b = 0;
      if (keep_ && from < r_.dst.size()) b = r_.dst[from];
      if (!Put(b)) {
        outLen_ = start;  // a match that does not fit is not counted at all
        return;
      }
    }
    if (std::uint32_t{start} + total > 0xFFFF && ++outLaps_ >= kLapLimit) Fail(Outcome::Endless);
  }

  const std::vector<std::uint8_t>* src_ = nullptr;
  bool keep_ = true;
  Result r_;
  std::uint16_t size_ = 0;
  std::size_t bitsStart_ = 0;
  std::uint16_t srcPos_ = 0;
  std::uint16_t outLen_ = 0;
  std::uint16_t bitPos_ = 0;
  std::uint8_t byte_ = 0;
  unsigned bitsLeft_ = 0;
  unsigned bitLaps_ = 0;
  unsigned outLaps_ = 0;
};

}  // namespace vokt::model
