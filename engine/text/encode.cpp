// The shortest encoding, by dynamic programming from the end of the text.
//
// Whether a key may stand at a point depends on the bytes after it: the
// decoder must not read a longer key there, that is the key followed by a
// tail of a longer key. So what matters of the encoding of the rest of the
// text is the longest key tail it starts with (every shorter tail it starts
// with is a prefix of that one), and the state at a position of the text is
// that tail; for each position and each such tail the cheapest encoding is
// kept. A position has at most one state per tail, and with the usual tables
// (keys of one or two bytes) a handful.
#include "text/encode.h"

#include <algorithm>
#include <limits>

namespace vokt::text {

namespace {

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

struct Move {
  const Entry* entry;  // nullptr: a raw byte
  std::uint8_t raw;
  std::size_t to;  // the text position after it
  const std::uint8_t* KeyData() const { return entry ? entry->key.data() : &raw; }
  std::size_t KeySize() const { return entry ? entry->key.size() : 1; }
};

struct State {
  std::uint32_t tail = 0;  // the longest key tail the encoding from here starts with
  std::size_t cost = 0;
  Move move{nullptr, 0, 0};
  std::size_t next = 0;  // index of the state after the move
};

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Whether a candidate of `cost` by move `m` beats state `b` (same tail):
// shorter, then the move covering more text, then the lower key.
bool Better(std::size_t cost, const Move& m, const State& b) {
  if (cost != b.cost) return cost < b.cost;
  if (m.to != b.move.to) return m.to > b.move.to;
  return std::lexicographical_compare(m.KeyData(), m.KeyData() + m.KeySize(), b.move.KeyData(),
                                      b.move.KeyData() + b.move.KeySize());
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
  const std::size_t n = text.size();
  // inside[i]: text[i] is within a token but does not start it, so no move
  // may begin or end there.
  std::vector<std::uint8_t> inside(n + 1, 0);
  for (std::size_t i = 0; i < n;) {
    const std::size_t end = text[i] == '<' ? TokenEnd(text, i) : 0;
    if (end == 0) {
      ++i;
      continue;
    }
    for (std::size_t k = i + 1; k < end; ++k) inside[k] = 1;
    i = end;
  }

  auto moves_at = [&](std::size_t i, std::vector<Move>& moves) {
    moves.clear();
    table.ForEachEntryWithTextAt(text, i, [&](const Entry& e) {
      const std::size_t to = i + e.text.size();
      if (!inside[to]) moves.push_back({&e, 0, to});
    });
    if (text[i] != '<') return;
    const int raw = RawByteAt(text, i);
    if (raw >= 0) moves.push_back({nullptr, static_cast<std::uint8_t>(raw), i + 5});
  };

  const bool one_byte_keys = table.LongestKey() <= 1;
  std::vector<State> states;
  states.reserve(n + 1);
  // first[i], last[i]: the states of position i are states[first[i]..last[i]).
  std::vector<std::size_t> first(n + 1, kNone), last(n + 1, kNone);
  states.push_back(State{});
  first[n] = 0;
  last[n] = 1;
  std::vector<Move> moves;
  for (std::size_t i = n; i-- > 0;) {
    if (inside[i]) continue;
    moves_at(i, moves);
    const std::size_t begin = states.size();
    for (const Move& m : moves) {
      if (first[m.to] == kNone) continue;
      for (std::size_t s = first[m.to]; s < last[m.to]; ++s) {
        std::uint32_t tail_after = 0;
        if (one_byte_keys) {
          // No key is longer than another: what follows never matters.
          if (!m.entry && table.AnyKeyAt(&m.raw, 1, nullptr, 0)) continue;
        } else {
          const auto [tail, tail_size] = table.TailBytes(states[s].tail);
          const bool reads_back =
              m.entry ? !table.LongerKeyAt(m.KeyData(), m.KeySize(), tail, tail_size)
                      : !table.AnyKeyAt(m.KeyData(), m.KeySize(), tail, tail_size);
          if (!reads_back) continue;
          tail_after = table.LongestTailAt(m.KeyData(), m.KeySize(), tail, tail_size);
        }
        const std::size_t cost = m.KeySize() + states[s].cost;
        std::size_t same = begin;
        while (same < states.size() && states[same].tail != tail_after) ++same;
        if (same == states.size()) {
          // Written in place: a State built aside and copied in costs more
          // than the rest of the step.
          State& t = states.emplace_back();
          t.tail = tail_after;
          t.cost = cost;
          t.move = m;
          t.next = s;
          continue;
        }
        State& t = states[same];
        if (Better(cost, m, t)) {
          t.cost = cost;
          t.move = m;
          t.next = s;
        }
      }
    }
    if (states.size() > begin) {
      first[i] = begin;
      last[i] = states.size();
    }
  }

  if (first[0] == kNone) {
    // The first place, on some way through the text, that nothing covers;
    // failing that, the table's keys overlap so that no bytes read back.
    std::vector<bool> reached(n + 1, false);
    reached[0] = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!reached[i] || inside[i]) continue;
      moves_at(i, moves);
      if (moves.empty()) {
        const std::size_t token = TokenEnd(text, i);
        const std::string what(text.substr(i, token ? token - i : CharLength(text, i)));
        throw TextError(where[i], "the table cannot encode \"" + what + "\"" +
                                      (token ? " (no entry has this code)" : ""));
      }
      for (const Move& m : moves) reached[m.to] = true;
    }
    throw TextError(where.empty() ? SourcePos{} : where[0],
                    "no bytes of the table read back as this text (its keys overlap so that "
                    "every encoding of it would read as a longer key)");
  }

  std::size_t best = first[0];
  for (std::size_t s = first[0]; s < last[0]; ++s) {
    if (Better(states[s].cost, states[s].move, states[best])) best = s;
  }
  Bytes out;
  out.reserve(states[best].cost);
  for (std::size_t s = best; s != 0; s = states[s].next) {
    const Move& m = states[s].move;
    out.insert(out.end(), m.KeyData(), m.KeyData() + m.KeySize());
  }
  return out;
}

}  // namespace vokt::text
