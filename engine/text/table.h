// A game's text encoding as the community writes it down: a table file.
//
//   HEX=TEXT    an entry: the key's bytes (an even number of hex digits, in
//               data order) stand for TEXT (any characters, spaces too)
//   /HEX[=TEXT] an end token: it ends a string (text "<end>" by default)
//   *HEX[=TEXT] a line break (text "<br>" by default); a dump starts a new
//               line after it
//
// UTF-8, a byte-order mark allowed, blank lines ignored. A control code is an
// entry whose text is in angle brackets ("FE=<wait>"). One key may have only
// one text; one text may have many keys (the encoder picks the shortest).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_error.h"

namespace vokt::text {

using Bytes = std::vector<std::uint8_t>;

enum class EntryKind : std::uint8_t { Normal, End, Break };

struct Entry {
  Bytes key;
  std::string text;
  EntryKind kind = EntryKind::Normal;
  std::uint32_t line = 0;  // where the table gives it
};

class Table {
 public:
  // Reads a table file. TextError naming the line and column of each bad
  // line: a key that is not hex, an odd number of digits, an entry without
  // text, one key given two texts.
  static Table Parse(std::string_view source);

  const std::vector<Entry>& Entries() const { return entries_; }
  // The longest key, in bytes (0 for an empty table).
  std::size_t LongestKey() const { return longest_key_; }

  // The entry whose key is the longest one that `bytes` starts with, or
  // nullptr when no key matches there.
  const Entry* LongestKeyAt(const std::uint8_t* bytes, std::size_t count) const;
  // Whether some key is longer than `length` bytes and starts with the
  // first `length` bytes and then as many of the rest as it has, that is
  // whether the decoder would read past a key of `length` bytes here.
  // `count` bytes are known.
  bool LongerKeyAt(const std::uint8_t* bytes, std::size_t count, std::size_t length) const;

  // The length of the longest tail of a key (its bytes after the first one
  // or more) that `bytes` starts with; 0 when none. What follows a point of
  // the encoding matters to the keys before it only through this tail.
  std::size_t LongestTailAt(const std::uint8_t* bytes, std::size_t count) const;

  // Every entry whose text begins `text` at `at`, appended to `out`.
  void EntriesWithTextAt(std::string_view text, std::size_t at,
                         std::vector<const Entry*>& out) const;

 private:
  struct KeyNode {
    std::array<std::int32_t, 256> next;
    std::int32_t entry = -1;
    KeyNode() { next.fill(-1); }
  };
  struct TextNode {
    std::vector<std::pair<std::uint8_t, std::int32_t>> next;
    std::vector<std::int32_t> entries;
  };
  void AddKey(std::int32_t index);
  void AddText(std::int32_t index);

  std::vector<Entry> entries_;
  std::vector<KeyNode> keys_{KeyNode{}};
  std::vector<KeyNode> tails_{KeyNode{}};  // entry >= 0 ends a tail
  std::vector<TextNode> texts_{TextNode{}};
  std::size_t longest_key_ = 0;
};

// The text a dump writes for a byte that no entry covers: "<$XX>".
std::string RawByteText(std::uint8_t byte);

}  // namespace vokt::text
