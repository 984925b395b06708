// A text block's pointer table on the engine's pointer formats: the plain-
// offset rows only, read and written by the formats' own decode and encode.
#include "text/pointers.h"

namespace vokt::text {

const PointerFormat* FindPointerFormat(std::string_view name) {
  const PointerFormat* format = vokt::FindPointerFormat(name);
  return format != nullptr && IsPlainOffset(*format) ? format : nullptr;
}

std::string PointerFormatNames() {
  std::string names;
  for (const PointerFormat& f : PointerFormats()) {
    if (!IsPlainOffset(f)) continue;
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

std::uint64_t ReadPointer(const PointerTable& table, const std::vector<std::uint8_t>& block,
                          std::uint32_t n) {
  const std::size_t at =
      static_cast<std::size_t>(table.at + std::uint64_t{n} * table.format->width);
  return DecodePointer(*table.format, block.data() + at);
}

bool WritePointer(const PointerTable& table, std::vector<std::uint8_t>& block, std::uint32_t n,
                  std::uint64_t value) {
  if (!PointerAddress(*table.format, value, 0)) return false;
  const std::size_t at =
      static_cast<std::size_t>(table.at + std::uint64_t{n} * table.format->width);
  EncodePointer(*table.format, value, block.data() + at);
  return true;
}

}  // namespace vokt::text
