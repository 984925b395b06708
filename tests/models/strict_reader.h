// A reader that accepts only well-formed streams: the yardstick for streams
// that any decoder following the format must read the same way, a game's own
// included. Shares no code with the codec.
//
// It reads every count code whole, with no stop inside it (a decoder that
// stops early once a code's value fills the output, and one that does not,
// then read the same bits), and refuses a stream, naming why, when
//   * a literal run or a match would go past the unpacked size,
//   * a match copies from at or past the output length,
//   * a count code holds a value above 65535 (more than 15 data bits),
//   * the literal runs take other than exactly the literal area's bytes,
//   * the stream is not exactly its literal area and the bytes of the bit
//     stream that reading needs (no byte more, no byte cut off), or
//   * the unpacked size is 0.
// It also lists the tokens it read, so a test can compare parses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "models/brute_force_parse.h"

namespace vokt::model {

struct StrictReadResult {
  bool ok = false;
  std::string problem;  // why not, when !ok
  std::vector<std::uint8_t> output;
  std::vector<ParsedToken> tokens;
};

class StrictReader {
 public:
  explicit StrictReader(const std::vector<std::uint8_t>& stream) : s_(stream) {}

  StrictReadResult Read() {
    StrictReadResult r;
    if (s_.size() < 5) return Refuse(r, "shorter than a header and one bit-stream byte");
    const std::size_t size = s_[0] * 256u + s_[1];
    const std::size_t lengthField = s_[2] * 256u + s_[3];
    if (size == 0) return Refuse(r, "unpacked size 0");
    if (lengthField < 2) return Refuse(r, "length field below 2");
    literalEnd_ = 4 + lengthField - 2;
    if (literalEnd_ >= s_.size()) return Refuse(r, "no bit stream after the literal area");
    literalAt_ = 4;
    bitAt_ = 0;

    bool run = true;  // the initial literal run, then after each match a flag says
    while (true) {
      if (run) {
        const std::uint32_t n = Count();
        if (failed_) return Refuse(r, problem_);
        if (r.output.size() + n > size) return Refuse(r, "literal run past the unpacked size");
        if (literalAt_ + n > literalEnd_) return Refuse(r, "literal run past the literal area");
        r.output.insert(r.output.end(), s_.begin() + static_cast<std::ptrdiff_t>(literalAt_),
                        s_.begin() + static_cast<std::ptrdiff_t>(literalAt_ + n));
        literalAt_ += n;
        r.tokens.push_back({false, n});
        if (r.output.size() == size) break;
      }
      const std::size_t at = r.output.size();
      std::uint32_t width = 0;
      for (std::size_t x = at; x != 0; x >>= 1) ++width;
      const std::uint32_t position = Bits(width);
      const std::uint32_t length = Count() + 2;
      if (failed_) return Refuse(r, problem_);
      if (position >= at) return Refuse(r, "match from at or past the output length");
      if (at + length > size) return Refuse(r, "match past the unpacked size");
      for (std::uint32_t i = 0; i < length; ++i) r.output.push_back(r.output[position + i]);
      r.tokens.push_back({true, length});
      if (r.output.size() == size) break;
      run = Bits(1) == 0;
      if (failed_) return Refuse(r, problem_);
    }
    if (literalAt_ != literalEnd_) return Refuse(r, "literal area not taken exactly");
    const std::size_t needed = literalEnd_ + (bitAt_ + 7) / 8;
    if (needed != s_.size()) return Refuse(r, "a byte after the last one reading needs");
    r.ok = true;
    return r;
  }

 private:
  StrictReadResult& Refuse(StrictReadResult& r, const std::string& why) {
    r.ok = false;
    r.problem = why;
    return r;
  }

  std::uint32_t Bit() {
    const std::size_t byte = literalEnd_ + bitAt_ / 8;
    if (byte >= s_.size()) {
      failed_ = true;
      problem_ = "bit stream cut short";
      return 1;
    }
    const std::uint32_t b = (s_[byte] >> (7 - bitAt_ % 8)) & 1u;
    ++bitAt_;
    return b;
  }

  std::uint32_t Bits(std::uint32_t count) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < count; ++i) v = v * 2 + Bit();
    return v;
  }

  std::uint32_t Count() {
    std::uint32_t v = 1;
    std::uint32_t dataBits = 0;
    while (!failed_ && Bit() == 0) {
      v = v * 2 + Bit();
      if (++dataBits > 15) {
        failed_ = true;
        problem_ = "count code above 65535";
      }
    }
    return v;
  }

  const std::vector<std::uint8_t>& s_;
  std::size_t literalEnd_ = 0;
  std::size_t literalAt_ = 0;
  std::size_t bitAt_ = 0;
  bool failed_ = false;
  std::string problem_;
};

inline StrictReadResult StrictRead(const std::vector<std::uint8_t>& stream) {
  return StrictReader(stream).Read();
}

}  // namespace vokt::model
