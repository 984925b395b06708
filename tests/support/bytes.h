// Small helpers the tests share: byte fixtures written as hex text, bit
// streams written bit by bit, one deterministic random generator, packing,
// and the reader of the program's error report.
#pragma once

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codec/ucompressor.h"

namespace vokt::test {

using Bytes = std::vector<std::uint8_t>;

// "00 12 0a" -> {0x00, 0x12, 0x0A}; a byte with a decimal count after a star
// stands for that many of it: "55*3 0a" -> {0x55, 0x55, 0x55, 0x0A}.
inline Bytes Hex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string word;
  while (in >> word) {
    const std::size_t star = word.find('*');
    const auto byte = static_cast<std::uint8_t>(std::stoul(word.substr(0, star), nullptr, 16));
    const std::size_t times = star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
    out.insert(out.end(), times, byte);
  }
  return out;
}

inline Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The bytes as a string, for files and console text.
inline std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Packs bits (each 0 or 1) MSB first, the way the bit stream holds them; the
// last byte is filled up with `pad` bits.
inline Bytes PackBits(const std::vector<int>& bits, int pad = 0) {
  Bytes out;
  std::uint8_t byte = 0;
  int n = 0;
  for (int b : bits) {
    byte = static_cast<std::uint8_t>(byte << 1 | b);
    if (++n == 8) {
      out.push_back(byte);
      byte = 0;
      n = 0;
    }
  }
  if (n != 0) {
    for (; n < 8; ++n) byte = static_cast<std::uint8_t>(byte << 1 | pad);
    out.push_back(byte);
  }
  return out;
}

// Appends the count code of v (v >= 1): after the leading 1, each further
// bit of v behind a 0, then a closing 1.
inline void AppendCountCode(std::vector<int>& bits, std::uint32_t v) {
  int top = 31;
  while (top > 0 && ((v >> top) & 1) == 0) --top;
  for (int i = top - 1; i >= 0; --i) {
    bits.push_back(0);
    bits.push_back(static_cast<int>((v >> i) & 1));
  }
  bits.push_back(1);
}

// The one generator of test data (xorshift32): the same numbers on every
// platform and compiler, so a failing seed fails everywhere.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : x_(seed * 2654435761u + 0x9E3779B9u) {}
  static Rng WithState(std::uint32_t state) {
    Rng r(0);
    r.x_ = state;
    return r;
  }
  std::uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 24); }

 private:
  std::uint32_t x_;
};

// n pseudo-random bytes below `alphabet`.
inline Bytes RandomBytes(std::size_t n, std::uint32_t seed, unsigned alphabet = 256) {
  Bytes out(n);
  Rng rng = Rng::WithState(seed * 2654435761u + 1u);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng.Next() % alphabet);
  return out;
}

// Input number i of a varied sequence: sizes from 1 byte to 16 KiB, random,
// few-letter, runs of one byte, repeated blocks.
inline Bytes VariedInput(std::uint32_t i) {
  const Bytes shape = RandomBytes(4, i * 7919u + 1u);
  std::size_t n = 1 + shape[0] * 4u + shape[1] % 16u;     // mostly up to 1 KiB
  if (i % 50 == 0) n = 1 + (std::size_t{shape[1]} << 6);  // now and then up to 16 KiB
  switch (shape[2] % 4) {
    case 0:
      return RandomBytes(n, i);
    case 1:
      return RandomBytes(n, i, 2 + shape[3] % 6u);
    case 2:
      return Bytes(n, shape[3]);
    default: {
      const Bytes block = RandomBytes(1 + shape[3] % 40u, i);
      Bytes out;
      while (out.size() < n) out.insert(out.end(), block.begin(), block.end());
      out.resize(n);
      return out;
    }
  }
}

// The stream TCompressor packs from `input` (at most 65535 bytes); empty
// when it refuses, with the reason in *status.
inline Bytes Pack(const Bytes& input, TCodecStatus* status = nullptr) {
  TCompressor codec;
  Bytes dst(TCompressor::kMaxStreamSize);
  const std::uint16_t n = codec.Compress(input.data(), dst.data(),
                                         static_cast<std::uint16_t>(input.size()), dst.size());
  if (status != nullptr) *status = codec.Status();
  dst.resize(n);
  return dst;
}

// The message line of the error report that must end the program's output,
// or a description of what came instead (which no expected message equals).
inline std::string ReportMessage(const std::string& out) {
  static const std::regex form("exception at [0-9A-F]{8}:\n([^\r\n]*)\r\n$");
  std::smatch m;
  if (!std::regex_search(out, m, form)) return "<no report at the end of: " + out + ">";
  return m[1].str();
}

}  // namespace vokt::test
