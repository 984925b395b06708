// Pointer formats as rows of one table: a new format is a new row.
#include "text/pointers.h"

namespace vokt::text {

namespace {
constexpr PointerFormat kFormats[] = {
    {"le16", 2, false}, {"be16", 2, true},  {"le24", 3, false},
    {"be24", 3, true},  {"le32", 4, false}, {"be32", 4, true},
};
}  // namespace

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

std::uint64_t ReadPointer(const PointerTable& table, const std::vector<std::uint8_t>& block,
                          std::uint32_t n) {
  const unsigned width = table.format->width;
  const std::size_t at = static_cast<std::size_t>(table.at + std::uint64_t{n} * width);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const unsigned byte = table.format->big_endian ? i : width - 1 - i;
    value = (value << 8) | block[at + byte];
  }
  return value;
}

bool WritePointer(const PointerTable& table, std::vector<std::uint8_t>& block, std::uint32_t n,
                  std::uint64_t value) {
  const unsigned width = table.format->width;
  if (width < 8 && (value >> (8 * width)) != 0) return false;
  const std::size_t at = static_cast<std::size_t>(table.at + std::uint64_t{n} * width);
  for (unsigned i = 0; i < width; ++i) {
    const unsigned byte = table.format->big_endian ? width - 1 - i : i;
    block[at + byte] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return true;
}

}  // namespace vokt::text
