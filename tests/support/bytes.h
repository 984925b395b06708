// Small helpers for writing byte fixtures in tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vokt::test {

using Bytes = std::vector<std::uint8_t>;

// "00 12 0a" -> {0x00, 0x12, 0x0A}
inline Bytes Hex(std::string_view text) {
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string word;
  while (in >> word) out.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return out;
}

inline Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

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

// Deterministic pseudo-random bytes (xorshift), the same on every platform.
inline Bytes RandomBytes(std::size_t n, std::uint32_t seed, unsigned alphabet = 256) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x % alphabet);
  }
  return out;
}

}  // namespace vokt::test
