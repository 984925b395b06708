// A CRC-32 of our own: each byte indexes a table of the remainders of the
// 256 possible bytes, so one lookup and one shift replace eight steps of
// the bitwise division. Slower than zlib's (which reads several bytes a
// step), but small, portable and without dependencies.
#include "codec/patch/crc32.h"

#include <array>

namespace vokt::patch_core::detail {

namespace {
constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t r = byte;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) != 0 ? (r >> 1) ^ kPolynomial : r >> 1;
    table[byte] = r;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
}  // namespace

std::uint32_t TableCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc_before) noexcept {
  std::uint32_t crc = crc_before ^ 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) crc = kTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace vokt::patch_core::detail
