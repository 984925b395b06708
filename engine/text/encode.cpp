// The shortest encoding, by dynamic programming from the end of the text.
//
// Whether a key may stand at a point depends on the bytes after it: the
// decoder must not read a longer key there, that is the key followed by a
// tail of a longer key. So what matters of the encoding of the rest of the
// text is the longest key tail it starts with (every shorter tail it starts
// with is a prefix of that one), and the state at a position of the text is
// that tail; for each position and each such tail the cheapest encoding is
// kept. A position has at most one state per tail, and with the usual tables
// (keys of one or two bytes) a handful. The table answers, for a key and a
// tail, whether the key reads back and which tail the two make, in a step or
// two: the states cost no search and no allocation, and the buffers serve
// every string of a script.
//
// Most tables have keys of one byte only. Then nothing after a key matters,
// a position has one state, and EncodeOneByteKeys runs a plainer loop: the
// best encoding from a position is one number (cost, text left, key byte),
// the smallest wins, and the entries are found by the first byte of their
// text, each text a masked word compared in one step. It keeps the same tie
// rule, so both searches give the same bytes (the tests compare them).
#include "text/encode.h"

#include <algorithm>
#include <cstring>

namespace vokt::text {

namespace {

// EncodeOneByteKeys's texts are shorter than this, so that its costs stay
// below 2^24 and the text left fits 32 bits.
constexpr std::size_t kLongestOneByteText = std::size_t{1} << 22;
constexpr std::uint64_t kNoWay = std::uint64_t{1} << 23 << 40;
constexpr std::uint64_t kBelowCost = (std::uint64_t{1} << 40) - 1;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of a "<$XX>" token at text[at], or -1.
int RawByteAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 5 || text.compare(at, 2, "<$") != 0 || text[at + 4] != '>') return -1;
  const int hi = HexValue(text[at + 2]);
  const int lo = HexValue(text[at + 3]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

std::size_t CharLength(std::string_view text, std::size_t at) {
  std::size_t n = 1;
  while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

std::size_t TokenEnd(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '<') return 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '>') return i + 1;
    if (text[i] == '<') return 0;
  }
  return 0;
}

Bytes EncodeString(const Table& table, std::string_view text, const std::vector<SourcePos>& where) {
  StringEncoder encoder(table);
  Bytes out;
  encoder.Encode(text, where, out);
  return out;
}

template <typename Each>
void StringEncoder::ForEachMove(std::string_view text, std::size_t at, Each each) const {
  table_.ForEachEntryWithTextAt(text, at, [&](std::int32_t entry, std::size_t length) {
    if (!inside_[at + length]) each(static_cast<std::uint32_t>(entry), at + length);
  });
  if (text[at] != '<') return;
  const int raw = RawByteAt(text, at);
  if (raw >= 0) each(table_.RawKey(static_cast<std::uint8_t>(raw)), at + 5);
}

bool StringEncoder::Encode(std::string_view text, const std::vector<SourcePos>& where, Bytes& out) {
  FindTokens(text);
  if (table_.OneByteKeys() && text.size() < kLongestOneByteText) {
    return EncodeOneByteKeys(text, where, out);
  }
  EncodeWithTails(text, where, out);
  return false;
}

void StringEncoder::FindTokens(std::string_view text) {
  // No key may begin or end inside a token.
  const std::size_t n = text.size();
  inside_.assign(n + 1, 0);
  for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i)) {
    const std::size_t end = TokenEnd(text, i);
    if (end == 0) {
      ++i;
      continue;
    }
    for (std::size_t k = i + 1; k < end; ++k) inside_[k] = 1;
    i = end;
  }
}

void StringEncoder::IndexOneByteKeys() {
  const std::size_t entries = table_.Entries().size();
  key_byte_.resize(entries + 256);
  for (std::uint32_t key = 0; key < key_byte_.size(); ++key) {
    key_byte_[key] = table_.TailFree(key) ? *table_.KeyBytes(key).first : kNoByte;
  }
  std::array<std::vector<Candidate>, 256> by_first;
  by_first_ = true;
  for (std::size_t e = 0; e < entries; ++e) {
    const Entry& entry = table_.Entries()[e];
    if (entry.kind == EntryKind::End && entry.key.size() == 1) end_byte_[entry.key[0]] = true;
    if (key_byte_[e] == kNoByte) continue;
    const std::size_t length = entry.text.size();
    if (length > 8) {
      by_first_ = false;
      continue;
    }
    // A text with a zero byte could match the zeros after a string's end.
    if (entry.text.find('\0') != std::string::npos) by_first_ = false;
    Candidate c{0, 0, static_cast<std::uint32_t>(length),
                (std::uint64_t{length} << 8) - static_cast<std::uint8_t>(key_byte_[e])};
    const std::uint64_t ones = ~std::uint64_t{0};
    std::memcpy(&c.value, entry.text.data(), length);
    std::memcpy(&c.mask, &ones, length);
    by_first[static_cast<std::uint8_t>(entry.text[0])].push_back(c);
  }
  // Many texts with one first byte (the lead byte of a script's letters)
  // are better found by the table's trie.
  constexpr std::size_t kMostCandidates = 16;
  candidates_.clear();
  for (std::size_t b = 0; b < 256; ++b) {
    if (by_first[b].size() > kMostCandidates) by_first_ = false;
    first_from_[b] = static_cast<std::uint32_t>(candidates_.size());
    candidates_.insert(candidates_.end(), by_first[b].begin(), by_first[b].end());
  }
  first_from_[256] = static_cast<std::uint32_t>(candidates_.size());
}

bool StringEncoder::EncodeOneByteKeys(std::string_view text, const std::vector<SourcePos>& where,
                                      Bytes& out) {
  // Every key here is one byte, so each costs 1, and of two keys the lower
  // is the one with the lower byte. A key that is not TailFree is a raw
  // byte that is itself a key: it never reads back.
  const std::size_t entries = table_.Entries().size();
  if (key_byte_.empty()) IndexOneByteKeys();
  // The encoding from a position is one number, so that the best is the
  // smallest: its cost in bytes (bits 40 on), then the text it leaves
  // (bits 8 to 39: less is more text in its first key), then its first
  // key's byte, the order of EncodeWithTails. A cost of kNoWay's or more
  // says nothing encodes the rest; a key more on it still says so, as a
  // text is shorter than kLongestOneByteText.
  const std::size_t n = text.size();
  const auto way = [n](std::uint64_t after, std::size_t to, std::uint8_t byte) {
    return ((after >> 40) + 1) << 40 | static_cast<std::uint64_t>(n - to) << 8 | byte;
  };
  // The text and the ways past its end, eight more, so that a text is
  // matched as one word and a miss may look past the end.
  padded_.assign(text.begin(), text.end());
  padded_.resize(n + 8, 0);
  best_.assign(n + 9, kNoWay);
  std::uint64_t* const best = best_.data();
  const char* const padded = padded_.data();
  const std::uint8_t* const inside = inside_.data();
  const std::int16_t* const key_byte = key_byte_.data();
  const Candidate* const candidates = candidates_.data();
  best[n] = 0;
  for (std::size_t i = n; i-- > 0;) {
    if (inside[i]) continue;  // no key starts in a token: kNoWay
    std::uint64_t here = kNoWay;
    const auto offer = [&](std::int16_t byte, std::size_t to) {
      if (byte != kNoByte)
        here = std::min(here, way(best[to], to, static_cast<std::uint8_t>(byte)));
    };
    if (by_first_) {
      std::uint64_t word = 0;
      std::memcpy(&word, padded + i, 8);
      const auto first = static_cast<std::uint8_t>(text[i]);
      const Candidate* const last = candidates + first_from_[first + 1];
      const std::uint64_t left = static_cast<std::uint64_t>(n - i) << 8;
      for (const Candidate* c = candidates + first_from_[first]; c != last; ++c) {
        // way(best[to], to, c->byte) in fewer steps: one more key is the
        // cost's next step, and the text left and the byte are this
        // position's less the candidate's. Without a branch: a miss is all
        // ones, which never wins.
        const std::uint64_t miss = std::uint64_t{0} - ((word & c->mask) != c->value);
        const std::uint64_t after = best[i + c->length];
        here = std::min(here, (((after | kBelowCost) + 1) + (left - c->drop)) | miss);
      }
    } else {
      table_.ForEachEntryWithTextAt(text, i, [&](std::int32_t entry, std::size_t length) {
        offer(key_byte[entry], i + length);
      });
    }
    if (text[i] == '<') {
      const int raw = RawByteAt(text, i);
      if (raw >= 0) offer(key_byte[entries + static_cast<std::size_t>(raw)], i + 5);
    }
    best[i] = here;
  }
  if (best[0] >= kNoWay) Refuse(text, where);
  // Each key reads back whatever follows it (TailFree); the decoder stops
  // at the first end token.
  std::size_t ends = 0;
  for (std::size_t i = 0; i != n; i = n - (best[i] >> 8 & 0xFFFFFFFF)) {
    const auto byte = static_cast<std::uint8_t>(best[i]);
    out.push_back(byte);
    ends += end_byte_[byte];
  }
  return ends == 1 && end_byte_[out.back()];
}

void StringEncoder::EncodeWithTails(std::string_view text, const std::vector<SourcePos>& where,
                                    Bytes& out) {
  const std::size_t n = text.size();

  // Of equally short encodings from a position, the one whose first key
  // covers the most text, then the one with the lower key bytes.
  const auto better = [this](std::size_t cost, std::uint32_t key, std::size_t to, const State& b) {
    if (cost != b.cost) return cost < b.cost;
    if (to != b.to) return to > b.to;
    return table_.KeyRank(key) < table_.KeyRank(b.key);
  };

  // states_[0..count) are in use; it grows by doubling, from room for a
  // state a position (all that a table of one-byte keys needs).
  std::size_t count = 1;
  if (states_.size() < n + 1) states_.resize(n + 1);
  states_[0] = State{};  // at the end: nothing more to write
  at_.assign(n + 1, Position{});
  at_[n] = {0, 1, 0};
  for (std::size_t i = n; i-- > 0;) {
    if (inside_[i]) continue;
    const std::size_t begin = count;
    // The encoding of `key` then state s, kept if it is the best here for
    // the tail the two make.
    const auto offer = [&](std::uint32_t key, std::size_t to, std::size_t s, std::uint32_t tail) {
      const std::size_t cost = table_.KeyBytes(key).second + states_[s].cost;
      std::size_t same = begin;
      while (same < count && states_[same].tail != tail) ++same;
      if (same < count && !better(cost, key, to, states_[same])) return;
      if (same == count && count++ == states_.size()) states_.resize(2 * count);
      states_[same] = {tail, key, cost, to, s};
    };
    ForEachMove(text, i, [&](std::uint32_t key, std::size_t to) {
      const Position after = at_[to];
      if (after.first == after.last) return;
      if (table_.TailFree(key)) {
        // Every state after it gives the same tail here: only the cheapest
        // can be kept (the first of equals, as when offered one by one).
        offer(key, to, after.cheapest, table_.TailAfter(key, 0));
        return;
      }
      for (std::size_t s = after.first; s < after.last; ++s) {
        const std::uint32_t tail = states_[s].tail;
        if (table_.ReadsBack(key, tail)) offer(key, to, s, table_.TailAfter(key, tail));
      }
    });
    Position& here = at_[i];
    here = {begin, count, begin};
    for (std::size_t s = begin + 1; s < count; ++s) {
      if (states_[s].cost < states_[here.cheapest].cost) here.cheapest = s;
    }
  }
  if (at_[0].first == at_[0].last) Refuse(text, where);

  std::size_t best = at_[0].first;
  for (std::size_t s = at_[0].first; s < at_[0].last; ++s) {
    if (better(states_[s].cost, states_[s].key, states_[s].to, states_[best])) best = s;
  }
  for (std::size_t s = best; s != 0; s = states_[s].next) {
    const auto [bytes, size] = table_.KeyBytes(states_[s].key);
    for (std::size_t k = 0; k < size; ++k) out.push_back(bytes[k]);
  }
}

void StringEncoder::Refuse(std::string_view text, const std::vector<SourcePos>& where) const {
  // The first place, on some way through the text, that nothing covers;
  // failing that, the table's keys overlap so that no bytes read back.
  std::vector<bool> reached(text.size() + 1, false);
  reached[0] = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!reached[i] || inside_[i]) continue;
    bool covered = false;
    ForEachMove(text, i, [&](std::uint32_t, std::size_t to) {
      covered = true;
      reached[to] = true;
    });
    if (!covered) {
      const std::size_t token = TokenEnd(text, i);
      const std::string what(text.substr(i, token ? token - i : CharLength(text, i)));
      throw TextError(where[i], "the table cannot encode \"" + what + "\"" +
                                    (token ? " (no entry has this code)" : ""));
    }
  }
  throw TextError(where.empty() ? SourcePos{} : where[0],
                  "no bytes of the table read back as this text (its keys overlap so that "
                  "every encoding of it would read as a longer key)");
}

}  // namespace vokt::text
