// The CRC-32 of the WebAssembly build, which has no zlib and no threads:
// the table-driven one, in the calling thread.
#include "codec/patch/crc32.h"
#include "codec/patch/patch_core.h"

namespace vokt::patch_core {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) noexcept {
  return detail::TableCrc32(bytes);
}

std::uint32_t Crc32(std::uint32_t crc_before, std::span<const std::uint8_t> bytes) noexcept {
  return detail::TableCrc32(bytes, crc_before);
}

}  // namespace vokt::patch_core
