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

#include <algorithm>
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
  // An empty table: it covers no byte and no text.
  Table() { Index(); }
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

  // The encoder's view. It writes keys: key e (below Entries().size()) is
  // entry e's, key RawKey(b) is the raw byte b of a "<$XX>" token. What
  // follows a key in an encoding matters to it only through the longest key
  // tail (a key's bytes after its first one or more) that those bytes start
  // with: a tail, as a number, 0 for none.
  std::uint32_t RawKey(std::uint8_t byte) const {
    return static_cast<std::uint32_t>(entries_.size()) + byte;
  }
  std::pair<const std::uint8_t*, std::size_t> KeyBytes(std::uint32_t key) const {
    const KeyFacts& f = facts_[key];
    return {key_bytes_.data() + f.from, f.size};
  }
  // The bytes of tail `tail` (none for 0).
  std::pair<const std::uint8_t*, std::size_t> TailBytes(std::uint32_t tail) const {
    const TailSpan& span = tail_spans_[tail];
    return {key_bytes_.data() + span.from, span.size};
  }
  // Whether the decoder reads `key` back when the bytes after it start with
  // `tail`: no longer key starts there (for a raw byte: no key at all).
  bool ReadsBack(std::uint32_t key, std::uint32_t tail) const {
    const KeyFacts& f = facts_[key];
    if (f.is_key) return false;
    std::int32_t node = f.key_node;
    const auto [bytes, size] = TailBytes(tail);
    for (std::size_t i = 0; i < size && node >= 0; ++i) {
      node = keys_.Child(node, bytes[i]);
      if (node >= 0 && keys_.Value(node) >= 0) return false;
    }
    return true;
  }
  // The longest key tail that `key` followed by `tail` starts with.
  std::uint32_t TailAfter(std::uint32_t key, std::uint32_t tail) const {
    const KeyFacts& f = facts_[key];
    std::uint32_t longest = f.tail_in_key;
    std::int32_t node = f.tail_node;
    const auto [bytes, size] = TailBytes(tail);
    for (std::size_t i = 0; i < size && node >= 0; ++i) {
      node = tails_.Child(node, bytes[i]);
      if (node >= 0 && tails_.Value(node) >= 0) longest = static_cast<std::uint32_t>(node);
    }
    return longest;
  }
  // Whether what follows `key` never matters: it reads back before any
  // tail, and TailAfter(key, tail) is TailAfter(key, 0) for every tail. So
  // it is for every key of a table whose keys are one byte long.
  bool TailFree(std::uint32_t key) const { return facts_[key].tail_free; }
  // Whether no key is longer than a byte: then every key the encoder may
  // write is TailFree, and the rest never read back.
  bool OneByteKeys() const { return longest_key_ <= 1; }
  // The key's place in the byte order of all keys (equal bytes, equal
  // places): the encoder's last tie rule, without comparing bytes.
  std::uint32_t KeyRank(std::uint32_t key) const { return facts_[key].rank; }

  // Calls each(entry index, text length) for every entry whose text begins
  // `text` at `at`, shortest text first, then in table order.
  template <typename Each>
  void ForEachEntryWithTextAt(std::string_view text, std::size_t at, Each each) const {
    if (at >= text.size()) return;
    std::int32_t node = text_root_[static_cast<std::uint8_t>(text[at])];
    for (std::size_t i = at + 1; node > 0; ++i) {
      const TextNode& n = texts_[static_cast<std::size_t>(node)];
      for (std::uint32_t e = n.entries_from; e < n.entries_to; ++e) {
        each(text_entries_[e], i - at);
      }
      if (i >= text.size()) return;
      node = TextChild(n, static_cast<std::uint8_t>(text[i]));
    }
  }

 private:
  // A trie over bytes, node 0 its root, a value (an entry, or -1) at each
  // node. Only a node with children holds a table of 256 of them, so that a
  // table of many two-byte keys does not take a KiB a key.
  class ByteTrie {
   public:
    std::int32_t Child(std::int32_t node, std::uint8_t b) const {
      const std::int32_t children = nodes_[static_cast<std::size_t>(node)].children;
      return children < 0 ? -1 : children_[static_cast<std::size_t>(children)][b];
    }
    std::int32_t Value(std::int32_t node) const {
      return nodes_[static_cast<std::size_t>(node)].value;
    }
    bool HasChildren(std::int32_t node) const {
      return nodes_[static_cast<std::size_t>(node)].children >= 0;
    }
    // The child for b, made when there is none.
    std::int32_t AddChild(std::int32_t node, std::uint8_t b);
    void SetValue(std::int32_t node, std::int32_t value) {
      nodes_[static_cast<std::size_t>(node)].value = value;
    }
    std::size_t Size() const { return nodes_.size(); }

   private:
    struct Node {
      std::int32_t value = -1;
      std::int32_t children = -1;  // index in children_
    };
    std::vector<Node> nodes_ = std::vector<Node>(1);  // the root
    std::vector<std::array<std::int32_t, 256>> children_;
  };
  // A node of the text trie: its children are text_edges_[edges_from..
  // edges_to) (sorted by byte), the entries whose text ends there
  // text_entries_[entries_from..entries_to).
  struct TextNode {
    std::uint32_t edges_from = 0, edges_to = 0, entries_from = 0, entries_to = 0;
  };
  struct TextEdge {
    std::uint8_t byte;
    std::int32_t node;
  };
  // What the encoder asks of a key, worked out once.
  struct KeyFacts {
    std::uint32_t from = 0, size = 0;  // its bytes in key_bytes_
    std::int32_t key_node = -1;        // the decoder's trie after its bytes
    bool is_key = false;               // a raw byte that is itself a key
    std::int32_t tail_node = -1;       // the tail trie after its bytes, or -1
    std::uint32_t tail_in_key = 0;     // the longest tail ending within them
    bool tail_free = false;            // TailFree()
    std::uint32_t rank = 0;            // KeyRank()
  };
  // The decoder's first step: the entry whose key is byte b alone (or -1),
  // and whether longer keys start with b.
  struct FirstByte {
    std::int32_t entry = -1;
    bool longer = false;
  };
  struct TailSpan {
    std::uint32_t from = 0, size = 0;  // in key_bytes_
  };
  // The child of a text node for byte b, or -1: most nodes have a child or
  // two, a node after the lead byte of a script's letters many.
  std::int32_t TextChild(const TextNode& node, std::uint8_t b) const {
    const TextEdge* first = text_edges_.data() + node.edges_from;
    const TextEdge* last = text_edges_.data() + node.edges_to;
    if (last - first > 8) {
      first = std::lower_bound(first, last, b,
                               [](const TextEdge& e, std::uint8_t v) { return e.byte < v; });
      return first != last && first->byte == b ? first->node : -1;
    }
    for (; first != last; ++first) {
      if (first->byte == b) return first->node;
    }
    return -1;
  }
  // Builds the tries and facts below from entries_.
  void Index();
  void IndexKeys();
  void IndexTexts();
  void IndexFacts();
  void IndexRanks();

  std::vector<Entry> entries_;
  std::vector<std::uint8_t> key_bytes_;  // every entry's key, then the 256 raw bytes
  ByteTrie keys_;
  ByteTrie tails_;                    // value >= 0 ends a tail
  std::vector<TailSpan> tail_spans_;  // one per node of tails_
  std::vector<KeyFacts> facts_;       // one per key
  std::array<FirstByte, 256> first_byte_{};
  std::array<std::int32_t, 256> text_root_{};  // the text trie's root, as a table
  std::vector<TextNode> texts_;
  std::vector<TextEdge> text_edges_;
  std::vector<std::int32_t> text_entries_;
  std::size_t longest_key_ = 0;
};

// The text a dump writes for a byte that no entry covers: "<$XX>".
std::string RawByteText(std::uint8_t byte);

}  // namespace vokt::text
