// How a game stores an address: the pointer formats, each one row of a table
// (pointer_format.cpp), so that a new format is one new row. A build
// manifest's stream pointers name any row; game text's pointer tables take
// the rows whose address is the plain offset (IsPlainOffset).
//
// A pointer is a few bytes at a file offset holding an address. The address
// is a file offset mapped to the game's address space (plainly, or as a SNES
// cartridge maps it), plus a base the caller gives; the bytes are that
// address in the row's width and byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vokt {

enum class AddressMap : std::uint8_t {
  Linear,  // address = offset
  LoRom,   // ((offset << 1) & 0x7F0000) | (offset & 0x7FFF) | 0x8000
  HiRom,   // offset | 0xC00000
};

struct PointerFormat {
  const char* name;
  unsigned width;  // bytes: 2, 3 or 4
  bool big_endian;
  AddressMap map;
};

// True for the rows whose address is the offset itself (no address map).
constexpr bool IsPlainOffset(const PointerFormat& format) {
  return format.map == AddressMap::Linear;
}

// Every row, in table order.
std::span<const PointerFormat> PointerFormats();
// The row named `name`, or nullptr.
const PointerFormat* FindPointerFormat(std::string_view name);
// Every name, comma-separated in table order, for messages.
std::string PointerFormatNames();

// The address a pointer of this format holds for a stream at `offset`, with
// `base` added: nullopt when it does not fit the pointer's width (or the
// offset is past what the map covers: 4 MiB for hirom24, 8 MiB for lorom24).
std::optional<std::uint64_t> PointerAddress(const PointerFormat& format, std::uint64_t offset,
                                            std::uint64_t base);

// The address as the pointer's bytes; `out` holds format.width bytes. The
// address must come from PointerAddress.
void EncodePointer(const PointerFormat& format, std::uint64_t address, std::uint8_t* out);
// The address the format.width bytes at `in` hold.
std::uint64_t DecodePointer(const PointerFormat& format, const std::uint8_t* in);

}  // namespace vokt
