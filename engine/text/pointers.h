// The pointer table at the start of a text block: COUNT pointers of one
// format at byte AT, each the offset of its string in the block plus BASE.
// The formats are the engine's pointer formats (engine/pointer_format.h);
// a text table takes only those whose address is the plain offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pointer_format.h"

namespace vokt::text {

using vokt::PointerFormat;

// The plain-offset format named `name`, or nullptr (also for the mapped
// formats, which a text block's own offsets have no use for).
const PointerFormat* FindPointerFormat(std::string_view name);
// The plain-offset formats' names, "le16, be16, le24, be24, le32, be32",
// for messages.
std::string PointerFormatNames();

struct PointerTable {
  std::uint64_t at = 0;
  std::uint32_t count = 0;
  const PointerFormat* format = nullptr;
  std::uint64_t base = 0;

  // The bytes the table takes.
  std::uint64_t Size() const { return std::uint64_t{count} * format->width; }
};

// The value of pointer `n` of the table in `block`; the table lies inside
// the block (checked by the caller).
std::uint64_t ReadPointer(const PointerTable& table, const std::vector<std::uint8_t>& block,
                          std::uint32_t n);
// Writes pointer `n`; false (and nothing written) when the value does not
// fit the format's width.
bool WritePointer(const PointerTable& table, std::vector<std::uint8_t>& block, std::uint32_t n,
                  std::uint64_t value);

}  // namespace vokt::text
