#include "quorvane/offset_text.h"

namespace quorvane {

std::string OffsetText(std::uint64_t offset) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789ABCDEF"[offset & 15]);
    offset >>= 4;
  } while (offset != 0);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return "0x" + digits;
}

}  // namespace quorvane
