// Reading a table file into two tries: keys (bytes -> entry) for decoding,
// the longest key first, and texts (characters -> entries) for encoding.
#include "text/table.h"

#include <algorithm>
#include <map>

namespace vokt::text {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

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

Table Table::Parse(std::string_view source) {
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  Table table;
  std::vector<TextProblem> problems;
  std::map<std::string, std::size_t> by_key;  // key bytes -> index in entries_
  std::uint32_t number = 0;
  while (!source.empty()) {
    ++number;
    const std::size_t end = source.find('\n');
    std::string_view view = source.substr(0, end);
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
    if (Blank(view)) continue;
    const std::string line(view);
    auto problem = [&](std::size_t byte, const std::string& message) {
      problems.push_back({{number, ColumnOf(line, byte)}, message});
    };

    Entry entry;
    entry.line = number;
    std::size_t at = 0;
    if (line[0] == '/' || line[0] == '*') {
      entry.kind = line[0] == '/' ? EntryKind::End : EntryKind::Break;
      at = 1;
    }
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
      entry.key.push_back(static_cast<std::uint8_t>(HexDigit(line[i]) * 16 + HexDigit(line[i + 1])));
    }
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
    if (known != by_key.end()) {
      const Entry& first = table.entries_[known->second];
      if (first.text != entry.text || first.kind != entry.kind) {
        problem(at, "key " + HexOf(entry.key) + " is given two texts: \"" + first.text +
                        "\" on line " + std::to_string(first.line) + " and \"" + entry.text +
                        "\" here");
      }
      continue;
    }
    by_key.emplace(key_bytes, table.entries_.size());
    table.entries_.push_back(std::move(entry));
  }
  if (!problems.empty()) throw TextError(std::move(problems));
  table.text_root_.fill(-1);
  for (std::size_t i = 0; i < table.entries_.size(); ++i) {
    table.AddKey(static_cast<std::int32_t>(i));
    table.AddText(static_cast<std::int32_t>(i));
  }
  return table;
}

void Table::AddKey(std::int32_t index) {
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  std::size_t node = 0;
  for (const std::uint8_t b : entry.key) {
    if (keys_[node].next[b] < 0) {
      keys_[node].next[b] = static_cast<std::int32_t>(keys_.size());
      keys_.emplace_back();
    }
    node = static_cast<std::size_t>(keys_[node].next[b]);
  }
  keys_[node].entry = index;
  longest_key_ = std::max(longest_key_, entry.key.size());
  for (std::size_t from = 1; from < entry.key.size(); ++from) {
    std::size_t tail = 0;
    for (std::size_t i = from; i < entry.key.size(); ++i) {
      const std::uint8_t b = entry.key[i];
      if (tails_[tail].next[b] < 0) {
        tails_[tail].next[b] = static_cast<std::int32_t>(tails_.size());
        tails_.emplace_back();
        tail_spans_.push_back({static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(from),
                               static_cast<std::uint32_t>(i + 1 - from)});
      }
      tail = static_cast<std::size_t>(tails_[tail].next[b]);
    }
    tails_[tail].entry = index;
  }
}

namespace {
// Walks a trie of KeyNodes over a then b, calling seen(depth, node) at each
// node reached; stops where the trie has no branch or seen returns false.
template <typename Node, typename Seen>
void Walk(const std::vector<Node>& trie, const std::uint8_t* a, std::size_t na,
          const std::uint8_t* b, std::size_t nb, Seen seen) {
  std::size_t node = 0;
  for (std::size_t i = 0; i < na + nb; ++i) {
    const std::int32_t next = trie[node].next[i < na ? a[i] : b[i - na]];
    if (next < 0) return;
    node = static_cast<std::size_t>(next);
    if (!seen(i + 1, node)) return;
  }
}
}  // namespace

bool Table::LongerKeyAt(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                        std::size_t nb) const {
  bool longer = false;
  Walk(keys_, a, na, b, nb, [&](std::size_t depth, std::size_t node) {
    longer = depth > na && keys_[node].entry >= 0;
    return !longer;
  });
  return longer;
}

bool Table::AnyKeyAt(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                     std::size_t nb) const {
  bool any = false;
  Walk(keys_, a, na, b, nb, [&](std::size_t, std::size_t node) {
    any = keys_[node].entry >= 0;
    return !any;
  });
  return any;
}

std::uint32_t Table::LongestTailAt(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                                   std::size_t nb) const {
  std::uint32_t longest = 0;
  Walk(tails_, a, na, b, nb, [&](std::size_t, std::size_t node) {
    if (tails_[node].entry >= 0) longest = static_cast<std::uint32_t>(node);
    return true;
  });
  return longest;
}

std::pair<const std::uint8_t*, std::size_t> Table::TailBytes(std::uint32_t tail) const {
  const TailSpan& span = tail_spans_[tail];
  if (span.length == 0) return {nullptr, 0};
  return {entries_[span.entry].key.data() + span.from, span.length};
}

void Table::AddText(std::int32_t index) {
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  std::size_t node = 0;
  for (const char c : entry.text) {
    const auto b = static_cast<std::uint8_t>(c);
    auto& next = texts_[node].next;
    auto it = std::lower_bound(next.begin(), next.end(), b,
                               [](const auto& p, std::uint8_t v) { return p.first < v; });
    if (it == next.end() || it->first != b) {
      const auto child = static_cast<std::int32_t>(texts_.size());
      next.insert(it, {b, child});
      if (node == 0) text_root_[b] = child;
      texts_.emplace_back();  // `next` may move now: not used after this
      node = static_cast<std::size_t>(child);
    } else {
      node = static_cast<std::size_t>(it->second);
    }
  }
  texts_[node].entries.push_back(index);
}

const Entry* Table::LongestKeyAt(const std::uint8_t* bytes, std::size_t count) const {
  const Entry* found = nullptr;
  std::size_t node = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t next = keys_[node].next[bytes[i]];
    if (next < 0) break;
    node = static_cast<std::size_t>(next);
    if (keys_[node].entry >= 0) found = &entries_[static_cast<std::size_t>(keys_[node].entry)];
  }
  return found;
}

std::int32_t Table::Child(const TextNode& node, std::uint8_t b) {
  const auto it = std::lower_bound(node.next.begin(), node.next.end(), b,
                                   [](const auto& p, std::uint8_t v) { return p.first < v; });
  return it != node.next.end() && it->first == b ? it->second : -1;
}

}  // namespace vokt::text
