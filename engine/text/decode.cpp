// The decoder, and the two ways a block locates its strings.
#include "text/decode.h"

#include <algorithm>

namespace vokt::text {

namespace {
// Turns bytes into strings and checks bytes against an expected text. ReadString walks the table's
// keys and hands out pieces of text; DecodeString collects them, while StringReadsAs compares them
// and stops at the first difference. DecodeBlock finds where the strings start, from pointers or
// from the end of the string before, and decodes from there.
std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + hex;
}

// Reads the string that starts at `at`, handing each piece of its text to
// piece(text, line_break), which returns false to stop there (ReadString
// then returns false). Read whole, `at` is one past the string's last byte.
template <typename Piece>
bool ReadString(const Table& table, const Bytes& block, std::size_t& at, Piece piece) {
  while (at < block.size()) {
    const Entry* e = table.LongestKeyAt(block.data() + at, block.size() - at);
    if (e == nullptr) {
      // The raw text is a temporary that lives only until this call returns, so `piece` must copy
      // what it wants to keep.
      if (!piece(std::string_view(RawByteText(block[at])), false)) return false;
      ++at;
      continue;
    }
    at += e->key.size();
    // The end token's text is handed over before the loop ends, so it is part of the string's
    // text.
    if (!piece(std::string_view(e->text), e->kind == EntryKind::Break)) return false;
    if (e->kind == EntryKind::End) break;
  }
  return true;
}

}  // namespace

std::string DecodedString::Text() const {
  std::string text = layout;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

// Walks the layout and skips new lines as Text() does; the final test rejects a `text` that goes
// on after the layout ends.
bool DecodedString::HasText(std::string_view text) const {
  std::size_t i = 0;
  for (const char c : layout) {
    if (c == '\n') continue;
    if (i == text.size() || text[i] != c) return false;
    ++i;
  }
  return i == text.size();
}

DecodedString DecodeString(const Table& table, const Bytes& block, std::size_t offset) {
  DecodedString s;
  s.offset = offset;
  std::size_t at = offset;
  ReadString(table, block, at, [&s](std::string_view piece, bool line_break) {
    s.layout += piece;
    if (line_break) s.layout += '\n';
    return true;
  });
  s.length = at - offset;
  return s;
}

std::optional<std::size_t> StringReadsAs(const Table& table, const Bytes& block, std::size_t offset,
                                         std::string_view text) {
  std::size_t at = offset;
  std::size_t read = 0;  // of text
  const bool same = ReadString(table, block, at, [&](std::string_view piece, bool) {
    // Pieces are a character or a few: a loop, not a call to compare.
    if (piece.size() > text.size() - read) return false;
    for (const char c : piece) {
      if (text[read++] != c) return false;
    }
    return true;
  });
  // Pieces that all matched may still cover only the start of `text`, when the string ends early.
  if (!same || read != text.size()) return std::nullopt;
  return at - offset;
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
  // The start is tested first so that the subtraction cannot wrap; adding start and size instead
  // could overflow.
  if (pointers->at > block.size() || pointers->Size() > block.size() - pointers->at) {
    throw TextError({}, "the pointer table (" + std::to_string(pointers->count) + " " +
                            pointers->format->name + " pointers at " + Hex(pointers->at) +
                            ") does not fit in the block of " + std::to_string(block.size()) +
                            " bytes");
  }
  for (std::uint32_t n = 0; n < pointers->count; ++n) {
    const std::uint64_t value = ReadPointer(*pointers, block, n);
    // With base 0x08000000 and a block of 0x100 bytes, the value 0x08000010 gives offset 0x10,
    // while 0x08000100 is one past the last byte and is refused.
    if (value < pointers->base || value - pointers->base >= block.size()) {
      throw TextError({}, "pointer " + std::to_string(n) + " holds " + Hex(value) +
                              ", which is no offset of the block of " +
                              std::to_string(block.size()) + " bytes (with base " +
                              Hex(pointers->base) + "); check AT, FORMAT and BASE");
    }
    // Pointers to the same place yield separate strings with equal offsets, which is how
    // EncodeBlock recognizes shared bytes.
    strings.push_back(DecodeString(table, block, static_cast<std::size_t>(value - pointers->base)));
  }
  return strings;
}

}  // namespace vokt::text
