// The CRC-32 that BPS patches carry (the reflected polynomial 0xEDB88320,
// as zlib and PNG compute it), written out as our own table-driven loop.
// Native builds compute Crc32 with zlib and keep this one to check it
// against; the WebAssembly build, which has no zlib, uses this one.
#pragma once

#include <cstdint>
#include <span>

namespace vokt::patch_core::detail {

// The CRC-32 of the bytes, one byte at a time through a 256-entry table, in
// the calling thread; carried on from crc_before, the CRC-32 of the bytes
// before them (0 for none).
std::uint32_t TableCrc32(std::span<const std::uint8_t> bytes,
                         std::uint32_t crc_before = 0) noexcept;

}  // namespace vokt::patch_core::detail
