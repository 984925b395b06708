// Numbers as quorvane reads them from its command line and manifests.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// Numbers as quorvane reads them: a position in a file and a byte value are
// hexadecimal, as vokt reads offsets ("DFC4", "$DFC4", also "0xDFC4"; blanks
// and a "+" in front allowed); a count or a size is decimal unless it has
// "0x" in front.
//
// An offset: 0 to FFFFFFFFFFFFFFFF. UsageError naming the text otherwise.
std::uint64_t ParseOffset(const std::string& text);
// A byte value (--fill): 0 to FF, read as an offset. UsageError naming the
// option otherwise.
std::uint8_t ParseByteValue(const std::string& text, const char* option);
// A count of bytes in decimal or with "0x" in hexadecimal. UsageError
// naming the option otherwise, or when it is below `least` or above `most`.
std::uint64_t ParseCount(const std::string& text, const char* option, std::uint64_t least,
                         std::uint64_t most);

// A stretch of a file, "START-END": two offsets (as ParseOffset reads them),
// END exclusive and above START. UsageError naming the option otherwise.
struct OffsetRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
OffsetRange ParseOffsetRange(const std::string& text, const char* option);

}  // namespace quorvane
