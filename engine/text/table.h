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
#include <utility>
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
  // The encoder asks about a key followed by what comes after it, as two
  // runs of bytes read as one: `a` (na bytes) then `b` (nb bytes).
  //
  // Whether a key longer than na bytes starts with a+b's bytes (as many as
  // it has), that is whether the decoder would read past a key `a` there.
  bool LongerKeyAt(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                   std::size_t nb) const;
  // Whether any key starts a+b.
  bool AnyKeyAt(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                std::size_t nb) const;
  // The longest tail of a key (its bytes after the first one or more) that
  // a+b starts with, as a number: 0 for none. What follows a point of the
  // encoding matters to the keys before it only through this tail.
  std::uint32_t LongestTailAt(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                              std::size_t nb) const;
  // The bytes of tail `tail` (none for 0).
  std::pair<const std::uint8_t*, std::size_t> TailBytes(std::uint32_t tail) const;

  // Every entry whose text begins `text` at `at`, appended to `out`.
  void EntriesWithTextAt(std::string_view text, std::size_t at,
                         std::vector<const Entry*>& out) const {
    ForEachEntryWithTextAt(text, at, [&out](const Entry& e) { out.push_back(&e); });
  }
  // The same, calling each(entry) for each, shortest text first.
  template <typename Each>
  void ForEachEntryWithTextAt(std::string_view text, std::size_t at, Each each) const {
    if (at >= text.size()) return;
    std::int32_t node = text_root_[static_cast<std::uint8_t>(text[at])];
    for (std::size_t i = at + 1; node > 0; ++i) {
      const TextNode& n = texts_[static_cast<std::size_t>(node)];
      for (const std::int32_t e : n.entries) each(entries_[static_cast<std::size_t>(e)]);
      if (i >= text.size()) return;
      node = Child(n, static_cast<std::uint8_t>(text[i]));
    }
  }

 private:
  struct KeyNode {
    std::array<std::int32_t, 256> next;
    std::int32_t entry = -1;
    KeyNode() { next.fill(-1); }
  };
  struct TextNode {
    std::vector<std::pair<std::uint8_t, std::int32_t>> next;  // sorted by byte
    std::vector<std::int32_t> entries;
  };
  struct TailSpan {
    std::uint32_t entry = 0, from = 0, length = 0;  // bytes of that entry's key
  };
  // The child of a text node for byte b, or -1.
  static std::int32_t Child(const TextNode& node, std::uint8_t b);
  void AddKey(std::int32_t index);
  void AddText(std::int32_t index);

  std::vector<Entry> entries_;
  std::vector<KeyNode> keys_{KeyNode{}};
  std::vector<KeyNode> tails_{KeyNode{}};  // entry >= 0 ends a tail
  std::vector<TailSpan> tail_spans_{TailSpan{}};  // one per node of tails_
  std::array<std::int32_t, 256> text_root_{};  // texts_[0].next, as a table
  std::vector<TextNode> texts_{TextNode{}};
  std::size_t longest_key_ = 0;
};

// The text a dump writes for a byte that no entry covers: "<$XX>".
std::string RawByteText(std::uint8_t byte);

}  // namespace vokt::text
