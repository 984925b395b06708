// The pointer formats. A row gives the name manifests and text tables use,
// how many bytes the pointer takes, their order, and how a file offset
// becomes an address before the caller's base is added. Encoding and decoding are the same
// few lines for every row; only the map differs.
#include "engine/pointer_format.h"

namespace vokt {

namespace {
constexpr PointerFormat kFormats[] = {
    {"le16", 2, false, AddressMap::Linear},   {"be16", 2, true, AddressMap::Linear},
    {"le24", 3, false, AddressMap::Linear},   {"be24", 3, true, AddressMap::Linear},
    {"le32", 4, false, AddressMap::Linear},   {"be32", 4, true, AddressMap::Linear},
    {"lorom24", 3, false, AddressMap::LoRom}, {"hirom24", 3, false, AddressMap::HiRom},
};

// The mapped address, or nullopt for an offset the map does not reach.
std::optional<std::uint64_t> Mapped(AddressMap map, std::uint64_t offset) {
  switch (map) {
    case AddressMap::Linear:
      return offset;
    case AddressMap::LoRom:
      // 128 banks of 32 KiB; past them the shift would drop bits.
      if (offset >= 0x800000) return std::nullopt;
      return ((offset << 1) & 0x7F0000) | (offset & 0x7FFF) | 0x8000;
    case AddressMap::HiRom:
      if (offset >= 0x400000) return std::nullopt;
      return offset | 0xC00000;
  }
  return std::nullopt;
}
}  // namespace

std::span<const PointerFormat> PointerFormats() { return kFormats; }

const PointerFormat* FindPointerFormat(std::string_view name) {
  for (const PointerFormat& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string PointerFormatNames() {
  std::string names;
  for (const PointerFormat& f : kFormats) {
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

std::optional<std::uint64_t> PointerAddress(const PointerFormat& format, std::uint64_t offset,
                                            std::uint64_t base) {
  const std::optional<std::uint64_t> mapped = Mapped(format.map, offset);
  if (!mapped) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{1} << (8 * format.width);
  if (base >= limit || *mapped >= limit - base) return std::nullopt;
  return *mapped + base;
}

void EncodePointer(const PointerFormat& format, std::uint64_t address, std::uint8_t* out) {
  for (unsigned i = 0; i < format.width; ++i) {
    const unsigned shift = 8 * (format.big_endian ? format.width - 1 - i : i);
    out[i] = static_cast<std::uint8_t>(address >> shift);
  }
}

std::uint64_t DecodePointer(const PointerFormat& format, const std::uint8_t* in) {
  std::uint64_t address = 0;
  for (unsigned i = 0; i < format.width; ++i) {
    const unsigned shift = 8 * (format.big_endian ? format.width - 1 - i : i);
    address |= std::uint64_t{in[i]} << shift;
  }
  return address;
}

}  // namespace vokt
