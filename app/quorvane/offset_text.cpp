/*
 * Puts "0x" before an offset's hexadecimal digits, at least four.
 */
#include "quorvane/offset_text.h"

#include "text/hex_text.h"

namespace quorvane {

std::string OffsetText(std::uint64_t offset) { return "0x" + vokt::HexDigits(offset, 4); }

}  // namespace quorvane
