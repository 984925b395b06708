// The match at the positions the encoder asks for: hash chains first, the
// suffix array when the chains get long.
//
// The greedy encoder asks only where it stops: at each literal, and at the
// start of each match. On long repeats (a run of one byte, a short period)
// that is a handful of positions for the whole input; on data with no
// repeats at all it is every position, but then almost no position has an
// earlier 3-byte match. Work that follows the asked positions, rather than
// all of them, is what makes both cheap.
//
// Hash chains. Positions are linked into chains of the positions whose k
// bytes hash alike, newest first, for keys of k = 3, 4, 5, 6, 8, 12, 16, 32
// and 64 bytes. A chain is a necessary condition, not a sufficient one: a
// match that covers bytes [d, d + k) of p shares that key, so its position
// plus d is in the chain of the k bytes at p + d. Members whose bytes differ
// (hash collisions, or matches that fail elsewhere) are told apart by
// comparing.
//
// The answer at p in two steps. The invariant of both: the best match so
// far, L bytes at n, is the nearest match of at least L bytes, and nothing
// nearer than n is longer.
//
// 1. The nearest match of at least k bytes, for the longest open key k of
//    at most the last answer's length (neighbouring asked positions tend to
//    have matches of similar length): its first true member in the chain of
//    the k bytes at p. A chain with none proves that no match reaches k
//    bytes, and the walk goes down to the next open level with k - 1 as the
//    most it can find.
//
// 2. While the match can still grow: the nearest m < n that matches L + 1
//    bytes. Such an m shares bytes [0, L] with p, and two chains hold every
//    such m. The front chain is that of the longest open key of at most L
//    bytes at p itself: n is a member, and the walk goes on behind it. The tail
//    chain is that of the longest open key of at most L + 1 bytes that ends at
//    byte L, the byte where n failed; it leaves out every candidate that
//    fails where n did, but starts behind p + d rather than behind n, so
//    members that lie nearer than n are passed over. Which of the two is
//    shorter depends on the data (a tile copied many times has a long front
//    chain; one unusual tile followed by blank ones a long tail chain), so both are
//    walked in step, and the first to find m, or to run out, decides: the
//    nearest such m is the first that either chain meets. When L + 1 is
//    itself an open key length, the tail chain starts at p and is the finer
//    one, and it is walked alone. Each m found is longer than L, so this ends
//    after a few rounds, with the match that nothing farther beats.
//
// Which levels a walk may use. Each level in use costs a link per input
// byte and a table that the caches must hold, while a shorter key is only a
// coarser filter: every choice above stays exact with a shorter key in its
// place. So only the 3-byte level is open at first. When step 2 wants a key
// that is closed and walks a shorter one's chain instead, the work it spends
// there is counted against the closed level, which opens once that count
// passes the number of positions reached (kOpenAfter + p / kOpenShare): a
// level pays for its links only if it saves about a chain member per byte.
// One round alone can also open it: a round that has spent more than
// kOpenAfter + p / kOpenMidRound in the shorter chain (in a tile map, the
// chain of a 3-byte piece of sky can hold a third of the input) opens the
// level there and then and starts over with it, instead of finishing a walk
// whose rest would cost more than linking every position so far.
// Text opens its 5- and 6-byte keys, tile graphics their long ones; machine
// code gets by on the 3-byte chain alone, and random data never opens any.
//
// The working set. At 64 KiB a level with a head per byte has 256 KiB of
// tables, and a core's second-level cache holds about four such levels; with
// more open, links and chain members become misses to the shared cache,
// which the walks then wait on. So the heads of the longer keys are a
// quarter as many as those of the 3-byte key (160 KiB a level): their chains
// are walked far less often, and what few extra collisions they bring, the
// tests on bytes L and 0 turn away.
//
// Positions go into the chains lazily, only when a walk needs that level,
// so skipping over a long match costs a few links per byte and no search,
// and a level that no walk uses costs nothing (not even the clearing of its
// table). A walk links up to the position whose key it wants (p, or p + d
// for a tail chain) and starts from that position's own link, so it never
// hashes a key itself and never meets the members linked ahead of it. That
// makes linking ahead free, so a level links at least kLinkAhead positions
// at a time: asked positions a few bytes apart would otherwise each pay for
// a call, and the positions linked early are ones later walks need anyway.
//
// Long rounds. The front chain is not the only one that holds every such m:
// so does the chain of any window of the match that ends before byte L. If
// the window starts at offset d, n + d is a member of its chain, and so is
// m + d for every m that matches L + 1 bytes, so a walk from n + d's own link
// passes over nothing nearer than n either. In data made of a few symbols
// (the sky of a tile map, again) the window at offset 0 can have a third of
// the input in its chain while one a few bytes in, over a rarer tile, has a
// few dozen. So a round that has spent kProbeAfter units looks at the first
// member behind kProbes windows spread over the match, and the window whose
// first candidate lies farthest back, if farther than the front chain has
// got, takes the front chain's place for the rest of the round. The first
// member is a crude sign of a sparse chain, but a wrong guess costs only
// time: every such chain is complete. The long rounds go through a function
// of their own (FinishLongRound), so that the loop that nearly every round
// ends in keeps its registers.
//
// Exact shortcuts keep a walk short. A candidate can only beat L if it
// matches L + 1 bytes, so the byte at offset L and the first byte are
// tested before anything is compared; runs are compared 8 bytes at a time;
// and a walk ends as soon as a match reaches the most it can be (the end of
// the input, or the bound left by a longer key that found nothing).
//
// The hand-over. Chains can still be long: many equal short prefixes with
// different continuations make walks visit a large share of the input, and
// the whole can become quadratic. So each search keeps count of its work
// (chain members visited plus 8-byte words compared) and allows a fixed
// amount per input position reached, plus a little slack. Once a walk
// passes that, the search drops the chains and builds the suffix-array
// index (suffix_match_finder.cpp), which answers every later position in
// near-linear time. Both give the one exact answer, so where the hand-over
// happens changes nothing in the output; the allowance only bounds the work
// wasted before it to a constant per byte.
#include "match_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace vokt {

namespace {

inline std::uint64_t Load64(const std::uint8_t* s) {
  std::uint64_t x;
  std::memcpy(&x, s, 8);
  return x;
}

// How many bytes at a and b agree, up to limit; adds the 8-byte words
// compared to work.
inline std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b,
                                  std::uint32_t limit, std::uint64_t& work) {
  std::uint32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= limit; i += 8) {
      const std::uint64_t x = Load64(a + i);
      const std::uint64_t y = Load64(b + i);
      if (x != y) {
        work += i / 8 + 1;
        return i + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
      }
    }
    work += i / 8;
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// The length of the match of here with there if it is longer than `have`
// bytes (up to most), else 0. Bytes `have` and 0 decide most candidates
// before anything is compared.
inline std::uint32_t LengthBeyond(const std::uint8_t* there, const std::uint8_t* here, std::uint32_t have,
                                  std::uint32_t most, std::uint64_t& work) {
  if (there[have] != here[have] || there[0] != here[0]) return 0;
  const std::uint32_t len = CommonLength(there, here, most, work);
  return len > have ? len : 0;
}

}  // namespace

// Hashing the keys. Every position of an open level is hashed once, so the
// hash is most of what a link costs; there are three kinds, by key length.
//
// Up to 8 bytes: the key is the low bytes of the little-endian word at the
// position, masked, times an odd constant, top bits. One load, and, multiply,
// shift. The last 7 positions of the input, where a whole word would read
// past its end, assemble the same word from their bytes.
//
// 12 bytes: two overlapping words, each multiplied by its own constant.
//
// Longer keys: a hash that rolls. The k bytes at n weigh
// s[n] B^k + s[n+1] B^(k-1) + ... + s[n+k-1] B, modulo 2^64, and the top
// bits index the table. Every byte is multiplied by at least B, so each one
// reaches the top bits; the step to n + 1 costs two multiplications however
// long the key is, where hashing it afresh reads and multiplies every word.
//
// Only the links use these: a walk starts from the link of a position it
// has linked (ChainOf), never from a hash of its own, so a key is hashed by
// one method at every position, and the rolling state moves only forward.
namespace {

constexpr std::uint64_t kHashMul = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t kHashMul2 = 0xC2B2AE3D27D4EB4Fu;

inline std::uint64_t LoadLittle64(const std::uint8_t* s) {
  std::uint64_t x = Load64(s);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The room < 8 bytes at s as the low bytes of a little-endian word.
inline std::uint64_t LoadLittleShort(const std::uint8_t* s, std::uint32_t room) {
  std::uint64_t x = 0;
  for (std::uint32_t i = 0; i < room; ++i) x |= std::uint64_t{s[i]} << (8 * i);
  return x;
}

constexpr std::uint64_t kRollBase = kHashMul;

constexpr std::uint64_t RollPower(std::uint32_t k) {
  std::uint64_t x = 1;
  for (std::uint32_t i = 0; i < k; ++i) x *= kRollBase;
  return x;
}

}  // namespace

template <std::size_t Level>
std::uint32_t TMatchFinder::WordHash(std::uint64_t word) const {
  constexpr std::uint32_t kLength = kKeyLength[Level];
  static_assert(kLength >= 3 && kLength <= 8);
  constexpr std::uint64_t kMask = kLength == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * kLength)) - 1;
  return static_cast<std::uint32_t>(((word & kMask) * kHashMul) >> (64 - HeadBits<Level>()));
}

template <std::size_t Level>
std::uint32_t TMatchFinder::TwoWordHash(const std::uint8_t* s) const {
  constexpr std::uint32_t kLength = kKeyLength[Level];
  static_assert(kLength > 8 && kLength <= 16);
  const std::uint64_t key = Load64(s) * kHashMul ^ Load64(s + kLength - 8) * kHashMul2;
  return static_cast<std::uint32_t>(key >> (64 - HeadBits<Level>()));
}

template <std::size_t Level>
std::uint64_t TMatchFinder::RollFirst(const std::uint8_t* s) {
  std::uint64_t roll = 0;
  for (std::uint32_t i = 0; i < kKeyLength[Level]; ++i) roll = (roll + s[i]) * kRollBase;
  return roll;
}

void TMatchFinder::Start(const std::uint8_t* Src, std::uint16_t Size) {
  FSrc = Src;
  FSize = Size;
  std::fill(std::begin(FInserted), std::end(FInserted), 0u);
  std::fill(std::begin(FUsed), std::end(FUsed), false);
  std::fill(std::begin(FOpen), std::end(FOpen), false);
  std::fill(std::begin(FMissed), std::end(FMissed), 0u);
  FOpen[0] = true;
  UpdateOpenAtMost();
  FWork = 0;
  FIndexed = false;
  FHaveLast = false;
  FStartLevel = 0;
  // About two heads per input byte up to 64 K heads for the 3-byte key
  // (a quarter of that for the others): short chains from collisions, and
  // a table that small inputs clear in no time. The tables of a level are
  // cleared when a walk first needs it, so a search that uses two levels
  // clears two.
  FHashBits = std::clamp(std::bit_width(std::uint32_t{Size}) + 1u, 10u, 16u);
}

template <std::size_t Level>
void TMatchFinder::Link(std::uint32_t upto) {
  constexpr std::uint32_t kLength = kKeyLength[Level];
  if (!FUsed[Level]) {
    FUsed[Level] = true;
    FHead[Level].assign(std::size_t{1} << HeadBits<Level>(), 0);
    if (FPrev[Level].size() < FSize) FPrev[Level].resize(FSize);
    if constexpr (Rolls(Level)) FRoll[Level] = RollFirst<Level>(FSrc);
  }
  std::uint32_t n = FInserted[Level];
  // Walks never meet the members linked ahead of them, so linking a stretch
  // ahead costs nothing but the links, which later walks would need anyway;
  // it spares the many short calls of walks that are close together.
  upto = std::min(std::max(upto, n + kLinkAhead), FSize - kLength + 1);
  const std::uint8_t* const src = FSrc;
  std::uint16_t* const head = FHead[Level].data();
  std::uint16_t* const prev = FPrev[Level].data();
  const auto put = [head, prev](std::uint32_t at, std::uint32_t h) {
    prev[at] = head[h];
    head[h] = static_cast<std::uint16_t>(at + 1);
  };
  if constexpr (Rolls(Level)) {
    constexpr std::uint64_t kOut = RollPower(kLength + 1);
    const std::uint32_t shift = 64 - HeadBits<Level>();
    std::uint64_t roll = FRoll[Level];
    // Up to the last key of the input, which has no next one to roll to.
    const std::uint32_t rollable = std::min(upto, FSize - kLength);
    for (; n < rollable; ++n) {
      put(n, static_cast<std::uint32_t>(roll >> shift));
      roll = roll * kRollBase + (src[n + kLength] * kRollBase - src[n] * kOut);
    }
    if (n < upto) put(n++, static_cast<std::uint32_t>(roll >> shift));
    FRoll[Level] = roll;
  } else if constexpr (kLength <= 8) {
    if (upto + 7 <= FSize) [[likely]] {
      for (; n < upto; ++n) {
        put(n, WordHash<Level>(LoadLittle64(src + n)));
      }
    } else {
      for (; n < upto; ++n) {
        const std::uint32_t room = FSize - n;
        const std::uint64_t word = room >= 8 ? LoadLittle64(src + n) : LoadLittleShort(src + n, room);
        put(n, WordHash<Level>(word));
      }
    }
  } else {
    for (; n < upto; ++n) {
      put(n, TwoWordHash<Level>(src + n));
    }
  }
  FInserted[Level] = n;
}

template <std::size_t Level>
std::uint32_t TMatchFinder::ChainOf(std::uint32_t at) {
  if (at >= FInserted[Level]) Link<Level>(at + 1);
  return FPrev[Level][at];
}

// Both are asked several times per walk, so they are tables by length.
std::size_t TMatchFinder::LevelAtMost(std::uint32_t len) {
  static constexpr auto kAtMost = [] {
    std::array<std::uint8_t, kLongestKey + 1> atMost{};
    std::size_t level = 0;
    for (std::uint32_t n = kKeyLength[0]; n <= kLongestKey; ++n) {
      if (level + 1 < kLevels && kKeyLength[level + 1] == n) ++level;
      atMost[n] = static_cast<std::uint8_t>(level);
    }
    return atMost;
  }();
  return kAtMost[std::min(len, kLongestKey)];
}

std::size_t TMatchFinder::OpenLevelAtMost(std::uint32_t len) const {
  return FOpenAtMost[std::min(len, kLongestKey)];
}

void TMatchFinder::UpdateOpenAtMost() {
  for (std::uint32_t n = kKeyLength[0]; n <= kLongestKey; ++n) {
    std::size_t level = LevelAtMost(n);
    while (!FOpen[level]) --level;
    FOpenAtMost[n] = static_cast<std::uint8_t>(level);
  }
}

std::uint32_t TMatchFinder::ChainBehind(std::size_t level, std::uint32_t at) {
  // One instance of ChainOf per level, picked by a table.
  using TChainOf = std::uint32_t (TMatchFinder::*)(std::uint32_t);
  static constexpr auto kChainOf = []<std::size_t... L>(std::index_sequence<L...>) {
    return std::array<TChainOf, kLevels>{&TMatchFinder::ChainOf<L>...};
  }(std::make_index_sequence<kLevels>{});
  return (this->*kChainOf[level])(at);
}

void TMatchFinder::LinkBelow(std::size_t level, std::uint32_t upto) {
  using TLink = void (TMatchFinder::*)(std::uint32_t);
  static constexpr auto kLink = []<std::size_t... L>(std::index_sequence<L...>) {
    return std::array<TLink, kLevels>{&TMatchFinder::Link<L>...};
  }(std::make_index_sequence<kLevels>{});
  if (upto > FInserted[level]) (this->*kLink[level])(upto);
}

// A level stays closed while the walks that would have used it are cheap
// without it; once the work they spent in a shorter key's chain instead
// passes a share of the input reached, it opens.
void TMatchFinder::OpenIfMissed(std::size_t level, std::uint64_t work, std::uint32_t p) {
  FMissed[level] += work;
  if (FMissed[level] > kOpenAfter + p / kOpenShare) Open(level);
}

void TMatchFinder::Open(std::size_t level) {
  FOpen[level] = true;
  UpdateOpenAtMost();
}

TMatchCandidate TMatchFinder::At(std::uint16_t p) {
  if (FHaveLast && p == FLastAsked) return FLast;
  FLastAsked = p;
  FHaveLast = true;
  if (FSize - p < 3) {
    FLast = TMatchCandidate{};
  } else if (FIndexed) {
    FLast = FIndex.At(p);
  } else {
    bool outOfWork = false;
    FLast = Chain(p, outOfWork);
    if (outOfWork) {
      FIndex.Build(FSrc, static_cast<std::uint16_t>(FSize));
      FIndexed = true;
      FLast = FIndex.At(p);
    }
  }
  return FLast;
}

// Where a step-2 round has got to when it is handed to FinishLongRound.
struct TMatchFinder::TRound {
  std::uint32_t p, have, most, nearest;
  std::uint32_t offset, bound;  // of the tail chain (see Chain)
  std::uint32_t tailLink;
  const std::uint16_t* tailPrev;
  std::uint32_t frontLink;
  const std::uint16_t* frontPrev;  // nullptr: no front chain
  std::uint64_t openAt, allowance;
  TMatchCandidate best;  // set when the round ends in Grew
};

TMatchFinder::TRoundEnd TMatchFinder::FinishLongRound(TRound& r) {
  // The windows of the longest open key that end before byte `have`, spread
  // over the match; behind each, the first member gives its first candidate.
  const std::size_t level = OpenLevelAtMost(r.have);
  const std::uint32_t span = r.have - kKeyLength[level];
  const std::uint32_t probes = std::min(span + 1, kProbes);
  // Candidates + 1, 0 for none: where the front chain has got, and the
  // farthest first candidate of a window.
  const std::uint64_t reached = r.frontPrev != nullptr ? r.frontLink : ~std::uint64_t{0};
  std::uint64_t farthest = reached;
  std::uint32_t frontOffset = 0;
  std::uint32_t frontLink = 0;
  for (std::uint32_t i = 0; i < probes; ++i) {
    const std::uint32_t d = probes == 1 ? 0 : static_cast<std::uint32_t>(std::uint64_t{i} * span / (probes - 1));
    const std::uint32_t link = ChainBehind(level, r.nearest + d);
    const std::uint64_t first = link > d ? link - d : 0;
    if (first < farthest) {
      farthest = first;
      frontOffset = d;
      frontLink = link;
    }
  }
  if (farthest < reached) {  // else no window was farther, and frontOffset is still 0
    r.frontLink = frontLink;
    r.frontPrev = FPrev[level].data();
  }

  const std::uint8_t* const src = FSrc;
  const std::uint8_t* const here = src + r.p;
  const auto longer = [&](std::uint32_t m) {
    const std::uint32_t len = LengthBeyond(src + m, here, r.have, r.most, FWork);
    if (len == 0) return false;
    r.best = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(m)};
    return true;
  };
  // The same walk in step as in Chain, with the front chain's members
  // frontOffset bytes into their candidates.
  while (r.tailLink != 0) {
    const std::uint32_t q = r.tailLink - 1;
    r.tailLink = r.tailPrev[q];
    if (++FWork > r.openAt) return FWork > r.allowance ? TRoundEnd::OutOfWork : TRoundEnd::Reopen;
    if (q < r.bound) {
      if (q < r.offset) return TRoundEnd::RanOut;
      if (longer(q - r.offset)) return TRoundEnd::Grew;
    }
    if (r.frontPrev != nullptr) {
      if (r.frontLink == 0) return TRoundEnd::RanOut;
      const std::uint32_t m = r.frontLink - 1;
      r.frontLink = r.frontPrev[m];
      ++FWork;
      if (m < frontOffset) return TRoundEnd::RanOut;  // the rest would start before the input
      if (longer(m - frontOffset)) return TRoundEnd::Grew;
    }
  }
  return TRoundEnd::RanOut;
}

// The walk for p; sets outOfWork, and returns nothing useful, when the
// allowance runs out on the way.
TMatchCandidate TMatchFinder::Chain(std::uint16_t p, bool& outOfWork) {
  const std::uint64_t allowance = std::uint64_t{FPerPosition} * (std::uint64_t{p} + 1) + FSlack;
  const std::uint8_t* const src = FSrc;
  const std::uint8_t* const here = src + p;
  // The longest possible match: room, and below a level's key length once
  // that level's chain has turned up nothing of its length.
  std::uint32_t most = FSize - p;
  std::size_t level = OpenLevelAtMost(std::min(kKeyLength[FStartLevel], most));

  const auto lengthBeyond = [&](std::uint32_t m, std::uint32_t have) {
    return LengthBeyond(src + m, here, have, most, FWork);
  };

  // First the nearest match of at least one key length, from the level the
  // last answer had, downwards while a level has none.
  TMatchCandidate best;
  for (;;) {
    const std::uint32_t key = kKeyLength[level];
    std::uint32_t link = ChainBehind(level, p);
    const std::uint16_t* const prev = FPrev[level].data();
    while (link != 0) {
      const std::uint32_t n = link - 1;
      link = prev[n];
      if (++FWork > allowance) {
        outOfWork = true;
        return {};
      }
      if (const std::uint32_t len = lengthBeyond(n, key - 1)) {
        best = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(n)};
        break;
      }
    }
    if (best.Len != 0) break;
    if (level == 0) {
      FStartLevel = 0;
      return {};
    }
    most = key - 1;
    level = OpenLevelAtMost(most);
  }

  // Then, while the match can still grow, the nearest farther one that is
  // longer, from the front and the tail chain walked in step (step 2 above).
  // longer(m) takes m as the new best if it beats the best so far.
  const auto longer = [&](std::uint32_t m) {
    const std::uint32_t len = lengthBeyond(m, best.Len);
    if (len == 0) return false;
    best = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(m)};
    return true;
  };
  while (best.Len < most) {
    const std::uint32_t have = best.Len;
    const std::uint32_t nearest = best.Pos;
    const std::size_t wanted = LevelAtMost(have + 1);
    const std::size_t tail = OpenLevelAtMost(have + 1);
    const std::uint64_t workBefore = FWork;
    const std::uint32_t offset = have + 1 - kKeyLength[tail];
    const std::uint32_t bound = nearest + offset;  // members below this are farther than n
    std::uint32_t tailLink = ChainBehind(tail, p + offset);
    std::uint32_t frontLink = 0;
    const std::uint16_t* frontPrev = nullptr;
    if (offset != 0) {  // else the tail chain is the front one, and finer
      const std::size_t front = OpenLevelAtMost(have);
      LinkBelow(front, p);
      frontPrev = FPrev[front].data();
      frontLink = frontPrev[nearest];
    }
    const std::uint16_t* const tailPrev = FPrev[tail].data();
    // A round that alone spends more than kOpenAfter + p / kOpenMidRound in a
    // shorter key's stead opens the key it wanted and starts again with it.
    const std::uint64_t openAt =
        tail == wanted ? allowance : std::min(allowance, workBefore + kOpenAfter + p / kOpenMidRound);
    // Past kProbeAfter units the round goes on in FinishLongRound.
    const std::uint64_t longAt = std::min(openAt, workBefore + kProbeAfter);
    bool grew = false;
    bool reopened = false;
    bool isLong = false;
    while (tailLink != 0) {
      const std::uint32_t q = tailLink - 1;
      tailLink = tailPrev[q];
      if (++FWork > longAt) {
        if (FWork > openAt) {
          if (FWork > allowance) {
            outOfWork = true;
            return {};
          }
          Open(wanted);
          reopened = true;
          break;
        }
        tailLink = q + 1;  // q is FinishLongRound's first
        --FWork;
        isLong = true;
        break;
      }
      if (q < bound) {
        if (q < offset) break;  // the rest would start before the input
        if ((grew = longer(q - offset))) break;
      }
      if (frontPrev != nullptr) {
        if (frontLink == 0) break;
        const std::uint32_t m = frontLink - 1;
        frontLink = frontPrev[m];
        ++FWork;
        if ((grew = longer(m))) break;
      }
    }
    if (isLong) {
      TRound round{p, have, most, nearest, offset, bound, tailLink, tailPrev, frontLink, frontPrev, openAt, allowance, {}};
      const TRoundEnd end = FinishLongRound(round);
      if (end == TRoundEnd::OutOfWork) {
        outOfWork = true;
        return {};
      }
      grew = end == TRoundEnd::Grew;
      if (grew) best = round.best;
      reopened = end == TRoundEnd::Reopen;
      if (reopened) Open(wanted);
    }
    if (reopened) continue;
    if (tail != wanted) OpenIfMissed(wanted, FWork - workBefore, p);
    if (!grew) break;
  }
  FStartLevel = OpenLevelAtMost(best.Len);
  return best;
}

}  // namespace vokt
