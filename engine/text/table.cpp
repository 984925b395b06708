// Reading a table file into tries: keys (bytes -> entry) for decoding, the
// longest key first; texts (characters -> entries) for encoding; and the
// tails of keys, with what the encoder asks of each key worked out once.
#include "text/table.h"

#include <algorithm>
#include <map>

namespace vokt::text {

namespace {

// Gives -1 for anything outside 0-9, a-f and A-F. Parse checks a whole key for that before it
// combines digits, so the -1 never gets into a byte.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// High four bits first, two digits for each byte and upper case, so 0x0A gives "0A" and a key
// typed in lower case is reported in capitals.
std::string HexOf(const Bytes& key) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const std::uint8_t b : key) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace

std::string RawByteText(std::uint8_t byte) { return "<$" + HexOf(Bytes{byte}) + ">"; }

// Problems are gathered over the whole source and thrown together, so one run reports each bad
// line. A line adds at most one problem, since each check that fails moves on to the next line.
// Index() runs only once the entries are complete.
Table Table::Parse(std::string_view source) {
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  Table table;
  std::vector<TextProblem> problems;
  std::map<std::string, std::size_t> by_key;  // key bytes -> index in entries_
  std::uint32_t number = 0;
  while (!source.empty()) {
    ++number;
    std::string_view view = TakeLine(source);
    if (Blank(view)) continue;
    const std::string line(view);
    auto problem = [&](std::size_t byte, const std::string& message) {
      problems.push_back({{number, ColumnOf(line, byte)}, message});
    };

    Entry entry;
    entry.line = number;
    std::size_t at = 0;
    // line[0] exists because Blank() has already skipped empty lines.
    if (line[0] == '/' || line[0] == '*') {
      entry.kind = line[0] == '/' ? EntryKind::End : EntryKind::Break;
      at = 1;
    }
    // The first '=' ends the key and any later one belongs to the text: "3D==" is key 3D with text
    // "=".
    const std::size_t equals = line.find('=', at);
    const std::size_t key_end = equals == std::string::npos ? line.size() : equals;
    bool good = true;
    for (std::size_t i = at; i < key_end; ++i) {
      if (HexDigit(line[i]) < 0) {
        problem(i, "the key has '" + line.substr(i, 1) + "', which is no hex digit");
        good = false;
        break;
      }
    }
    if (!good) continue;
    const std::size_t digits = key_end - at;
    if (digits == 0) {
      problem(at, "the line has no key (hex digits before '=')");
      continue;
    }
    if (digits % 2 != 0) {
      problem(at, "the key has " + std::to_string(digits) +
                      " hex digits; a key is whole bytes, two digits each");
      continue;
    }
    for (std::size_t i = at; i < key_end; i += 2) {
      entry.key.push_back(
          static_cast<std::uint8_t>(HexDigit(line[i]) * 16 + HexDigit(line[i + 1])));
    }
    // The default texts apply only when '=' is absent: "/FF" gets "<end>", while "/FF=" leaves the
    // text empty and is refused below.
    if (equals != std::string::npos) {
      entry.text = line.substr(equals + 1);
    } else if (entry.kind == EntryKind::End) {
      entry.text = "<end>";
    } else if (entry.kind == EntryKind::Break) {
      entry.text = "<br>";
    } else {
      problem(key_end, "an entry needs '=' and its text (" + line + "=TEXT)");
      continue;
    }
    if (entry.text.empty()) {
      problem(equals + 1, "the entry has no text after '='");
      continue;
    }
    const std::string key_bytes(entry.key.begin(), entry.key.end());
    const auto known = by_key.find(key_bytes);
    // A repeated key with the same text and kind is dropped without complaint, so entries_ holds
    // each key once. The kind counts too: "FF=<end>" followed by "/FF" agrees in text but is still
    // a problem.
    if (known != by_key.end()) {
      const Entry& first = table.entries_[known->second];
      if (first.text != entry.text || first.kind != entry.kind) {
        problem(at, "key " + HexOf(entry.key) + " is given two texts: \"" + first.text +
                        "\" on line " + std::to_string(first.line) + " and \"" + entry.text +
                        "\" here");
      }
      continue;
    }
    // The size before the push is the index that the entry is about to get.
    by_key.emplace(key_bytes, table.entries_.size());
    table.entries_.push_back(std::move(entry));
  }
  if (!problems.empty()) throw TextError(std::move(problems));
  table.Index();
  return table;
}

// Both references point into vectors that can move when they grow. `children` is last used before
// nodes_ grows, and `child` is taken only after children_ has grown, so keep this order.
std::int32_t Table::ByteTrie::AddChild(std::int32_t node, std::uint8_t b) {
  auto& children = nodes_[static_cast<std::size_t>(node)].children;
  if (children < 0) {
    children = static_cast<std::int32_t>(children_.size());
    // A new table starts as zeros, and 0 is the root's number, so it has to be filled with -1 to
    // mean no child.
    children_.emplace_back().fill(-1);
  }
  std::int32_t& child = children_[static_cast<std::size_t>(children)][b];
  if (child < 0) {
    child = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  return child;
}

// Rebuilds everything from entries_, and the order matters: IndexKeys reads the `from` offsets set
// here, and IndexFacts walks the tries that IndexKeys builds. The raw bytes are numbered after the
// entries, so with 3 entries the raw byte 0x0A is key 13.
void Table::Index() {
  key_bytes_.clear();
  facts_.assign(entries_.size() + 256, KeyFacts{});
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Bytes& key = entries_[i].key;
    facts_[i].from = static_cast<std::uint32_t>(key_bytes_.size());
    facts_[i].size = static_cast<std::uint32_t>(key.size());
    key_bytes_.insert(key_bytes_.end(), key.begin(), key.end());
  }
  for (unsigned b = 0; b < 256; ++b) {
    KeyFacts& raw = facts_[RawKey(static_cast<std::uint8_t>(b))];
    raw.from = static_cast<std::uint32_t>(key_bytes_.size());
    raw.size = 1;
    key_bytes_.push_back(static_cast<std::uint8_t>(b));
  }
  IndexKeys();
  IndexTexts();
  IndexFacts();
  IndexRanks();
}

// Sorts key numbers by their bytes, then hands out places that rise only where the bytes differ.
// With the single entry 41, bytes 00 to 40 get ranks 0 to 64, the entry and the raw byte 0x41
// share 65, and 42 gets 66. The order in which the sort leaves equal keys therefore has no effect.
void Table::IndexRanks() {
  std::vector<std::uint32_t> order(facts_.size());
  for (std::uint32_t key = 0; key < order.size(); ++key) order[key] = key;
  const auto less = [this](std::uint32_t a, std::uint32_t b) {
    const auto [x, nx] = KeyBytes(a);
    const auto [y, ny] = KeyBytes(b);
    return std::lexicographical_compare(x, x + nx, y, y + ny);
  };
  std::sort(order.begin(), order.end(), less);
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && less(order[i - 1], order[i])) ++rank;
    facts_[order[i]].rank = rank;
  }
}

// Key 81 40 20 goes into keys_ whole, and its tails 40 20 and 20 go into tails_. A tail's number
// is its node in tails_, so tail_spans_ must stay in step with those nodes, starting with the
// empty span of the root.
void Table::IndexKeys() {
  keys_ = ByteTrie{};
  tails_ = ByteTrie{};
  tail_spans_.assign(1, TailSpan{});
  longest_key_ = 0;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const Bytes& key = entries_[index].key;
    std::int32_t node = 0;
    for (const std::uint8_t b : key) node = keys_.AddChild(node, b);
    keys_.SetValue(node, static_cast<std::int32_t>(index));
    longest_key_ = std::max(longest_key_, key.size());
    // Every tail of the key: its bytes from `from` on.
    for (std::size_t from = 1; from < key.size(); ++from) {
      std::int32_t tail = 0;
      for (std::size_t i = from; i < key.size(); ++i) {
        const std::size_t before = tails_.Size();
        tail = tails_.AddChild(tail, key[i]);
        // The trie grew, so this step made a node and it needs its span. For key 81 40 20 with
        // `from` 1, the new nodes get the one byte at offset 1, then the two bytes from there.
        if (tails_.Size() != before) {
          tail_spans_.push_back({facts_[index].from + static_cast<std::uint32_t>(from),
                                 static_cast<std::uint32_t>(i + 1 - from)});
        }
      }
      // Keys that share a tail overwrite each other's value here. That does no harm, as readers of
      // tails_ only ask whether the value is negative.
      tails_.SetValue(tail, static_cast<std::int32_t>(index));
    }
  }
}

void Table::IndexTexts() {
  // Built with a list of children a node, then laid out flat.
  struct Building {
    std::vector<std::pair<std::uint8_t, std::int32_t>> next;  // sorted by byte
    std::vector<std::int32_t> entries;
  };
  std::vector<Building> nodes(1);
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    std::size_t node = 0;
    for (const char c : entries_[index].text) {
      const auto b = static_cast<std::uint8_t>(c);
      auto& next = nodes[node].next;
      // Inserting at the lower bound keeps the children sorted by byte, which the binary search in
      // TextChild relies on.
      const auto it = std::lower_bound(next.begin(), next.end(), b,
                                       [](const auto& p, std::uint8_t v) { return p.first < v; });
      if (it != next.end() && it->first == b) {
        node = static_cast<std::size_t>(it->second);
        continue;
      }
      const auto child = static_cast<std::int32_t>(nodes.size());
      next.insert(it, {b, child});
      nodes.emplace_back();  // `next` may move now: not used after this
      node = static_cast<std::size_t>(child);
    }
    // Entries with the same text meet at one node, and the loop adds them in table order, the
    // order ForEachEntryWithTextAt passes on.
    nodes[node].entries.push_back(static_cast<std::int32_t>(index));
  }
  texts_.assign(nodes.size(), TextNode{});
  text_edges_.clear();
  text_entries_.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    TextNode& t = texts_[i];
    t.edges_from = static_cast<std::uint32_t>(text_edges_.size());
    for (const auto& [b, child] : nodes[i].next) text_edges_.push_back({b, child});
    t.edges_to = static_cast<std::uint32_t>(text_edges_.size());
    t.entries_from = static_cast<std::uint32_t>(text_entries_.size());
    text_entries_.insert(text_entries_.end(), nodes[i].entries.begin(), nodes[i].entries.end());
    t.entries_to = static_cast<std::uint32_t>(text_entries_.size());
  }
  text_root_.fill(-1);
  for (const auto& [b, child] : nodes[0].next) text_root_[b] = child;
}

// Walks each key through both tries once, so that ReadsBack and TailAfter can resume from the
// stored nodes and look only at the bytes that follow.
void Table::IndexFacts() {
  for (std::uint32_t key = 0; key < facts_.size(); ++key) {
    KeyFacts& f = facts_[key];
    const std::uint8_t* bytes = key_bytes_.data() + f.from;
    if (key < entries_.size()) {
      std::int32_t node = 0;
      for (std::uint32_t i = 0; i < f.size; ++i) node = keys_.Child(node, bytes[i]);
      f.key_node = node;
    } else {
      // A raw byte may start no key at all, which leaves key_node at -1. If it is a key by itself,
      // the decoder would give that entry's text instead of the raw token, hence is_key.
      f.key_node = keys_.Child(0, bytes[0]);
      f.is_key = f.key_node >= 0 && keys_.Value(f.key_node) >= 0;
    }
    std::int32_t tail = 0;
    // Later matches overwrite earlier ones, so tail_in_key ends as the longest. Once the walk
    // falls off the trie, tail stays -1 and no following byte can extend a tail.
    for (std::uint32_t i = 0; i < f.size && tail >= 0; ++i) {
      tail = tails_.Child(tail, bytes[i]);
      if (tail >= 0 && tails_.Value(tail) >= 0) f.tail_in_key = static_cast<std::uint32_t>(tail);
    }
    f.tail_node = tail;
    // Following bytes can matter in two ways, by completing a longer key or a longer tail, so both
    // walks must have nowhere to go. When every key is one byte long, tails_ is only its root and
    // each entry's key passes.
    f.tail_free = !f.is_key && (f.key_node < 0 || !keys_.HasChildren(f.key_node)) && tail < 0;
  }
  for (unsigned b = 0; b < 256; ++b) {
    const std::int32_t node = keys_.Child(0, static_cast<std::uint8_t>(b));
    first_byte_[b] = node < 0 ? FirstByte{} : FirstByte{keys_.Value(node), keys_.HasChildren(node)};
  }
}

const Entry* Table::LongestKeyAt(const std::uint8_t* bytes, std::size_t count) const {
  if (count == 0) return nullptr;
  // Most bytes start no longer key: their entry, in one step.
  const FirstByte first = first_byte_[bytes[0]];
  if (!first.longer)
    return first.entry < 0 ? nullptr : &entries_[static_cast<std::size_t>(first.entry)];
  // Remembers the last entry passed while going deeper. With keys 81 and 81 40 20, the bytes 81 40
  // 21 get as far as 40, fail on 21 and give the entry for 81.
  const Entry* found = nullptr;
  std::int32_t node = 0;
  for (std::size_t i = 0; i < count; ++i) {
    node = keys_.Child(node, bytes[i]);
    if (node < 0) break;
    const std::int32_t entry = keys_.Value(node);
    if (entry >= 0) found = &entries_[static_cast<std::size_t>(entry)];
  }
  return found;
}

}  // namespace vokt::text
