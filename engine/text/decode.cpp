// The decoder, and the two ways a block locates its strings.
#include "text/decode.h"

#include <algorithm>

namespace vokt::text {

namespace {
std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + hex;
}
}  // namespace

std::string DecodedString::Text() const {
  std::string text = layout;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

DecodedString DecodeString(const Table& table, const Bytes& block, std::size_t offset) {
  DecodedString s;
  s.offset = offset;
  std::size_t at = offset;
  while (at < block.size()) {
    const Entry* e = table.LongestKeyAt(block.data() + at, block.size() - at);
    if (e == nullptr) {
      s.layout += RawByteText(block[at]);
      ++at;
      continue;
    }
    s.layout += e->text;
    at += e->key.size();
    if (e->kind == EntryKind::Break) s.layout += '\n';
    if (e->kind == EntryKind::End) break;
  }
  s.length = at - offset;
  return s;
}

std::vector<DecodedString> DecodeBlock(const Table& table, const Bytes& block,
                                       const std::optional<PointerTable>& pointers) {
  std::vector<DecodedString> strings;
  if (!pointers) {
    std::size_t at = 0;
    while (at < block.size()) {
      strings.push_back(DecodeString(table, block, at));
      at += strings.back().length;
    }
    return strings;
  }
  if (pointers->at > block.size() || pointers->Size() > block.size() - pointers->at) {
    throw TextError({}, "the pointer table (" + std::to_string(pointers->count) + " " +
                            pointers->format->name + " pointers at " + Hex(pointers->at) +
                            ") does not fit in the block of " + std::to_string(block.size()) +
                            " bytes");
  }
  for (std::uint32_t n = 0; n < pointers->count; ++n) {
    const std::uint64_t value = ReadPointer(*pointers, block, n);
    if (value < pointers->base || value - pointers->base >= block.size()) {
      throw TextError({}, "pointer " + std::to_string(n) + " holds " + Hex(value) +
                              ", which is no offset of the block of " +
                              std::to_string(block.size()) + " bytes (with base " +
                              Hex(pointers->base) + "); check AT, FORMAT and BASE");
    }
    strings.push_back(DecodeString(table, block, static_cast<std::size_t>(value - pointers->base)));
  }
  return strings;
}

}  // namespace vokt::text
