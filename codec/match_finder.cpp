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
// Hash chains. Every position n up to the one asked is linked into chains
// of the positions whose first k bytes hash alike, newest first, for keys of
// k = 24, 8 and 3 bytes. A match of k bytes or more can only come from the
// chain of the k-byte key, so the walk starts with the longest key: if that
// chain holds a match of k bytes or more, the best of it is the answer (the
// longest, and of equally long ones the first met, which is the nearest);
// if not, no match reaches k bytes, and the next shorter chain is walked
// with k - 1 as the most it can find. Long keys keep the chains short on
// data over few symbols, where 3-byte chains hold a large share of the
// input. Positions go into the chains lazily, only when a later position is
// asked, so skipping over a long match costs a few links per byte and no
// search.
//
// Three exact shortcuts keep a walk short. A candidate can only beat the
// best length L so far if it matches L + 1 bytes, so the byte at offset L is
// tested first; most candidates fail there. Runs are compared 8 bytes at a
// time. And the walk ends as soon as a match reaches the most it can be (the
// end of the input, or the bound left by a longer key), since nothing
// farther can be longer or nearer.
//
// The hand-over. Chains can be long: many equal 3-byte prefixes with
// different continuations make every walk visit a large share of the input,
// and the whole becomes quadratic. So each search keeps count of its work
// (candidates visited plus 8-byte words compared) and allows a fixed amount
// per input position reached, plus a little slack. Once a walk passes that,
// the search drops the chains and builds the suffix-array index
// (suffix_match_finder.cpp), which answers every later position in
// near-linear time. Both give the one exact answer, so where the hand-over
// happens changes nothing in the output; the allowance only bounds the work
// wasted before it to a constant per byte.
#include "match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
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

}  // namespace

// The key of `level` at s (kKeyLength[level] bytes, which must lie inside
// the input), hashed to the table's width.
std::uint32_t TMatchFinder::KeyHash(std::size_t level, const std::uint8_t* s) const {
  std::uint64_t key = 0;
  switch (kKeyLength[level]) {
    case 3:
      key = (s[0] | (std::uint32_t{s[1]} << 8) | (std::uint32_t{s[2]} << 16)) * 0x9E3779B97F4A7C15u;
      break;
    case 8:
      key = Load64(s) * 0x9E3779B97F4A7C15u;
      break;
    default:
      key = (Load64(s) * 0x9E3779B97F4A7C15u) ^ (Load64(s + 8) * 0xC2B2AE3D27D4EB4Fu) ^
            (Load64(s + 16) * 0x165667B19E3779F9u);
      break;
  }
  return static_cast<std::uint32_t>(key >> FHashShift);
}

void TMatchFinder::Start(const std::uint8_t* Src, std::uint16_t Size) {
  FSrc = Src;
  FSize = Size;
  FInserted = 0;
  FWork = 0;
  FIndexed = false;
  FHaveLast = false;
  // About two heads per input byte up to 64 K heads: short chains from
  // collisions, and a table that small inputs clear in no time.
  const std::uint32_t bits = std::clamp(std::bit_width(std::uint32_t{Size}) + 1u, 10u, 16u);
  FHashShift = 64 - bits;
  for (std::size_t k = 0; k < kLevels; ++k) {
    FHead[k].assign(std::size_t{1} << bits, 0);
    FPrev[k].resize(Size);
  }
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

// The walk for p: the chains from the longest key down; sets outOfWork,
// and returns nothing useful, when the allowance runs out on the way.
TMatchCandidate TMatchFinder::Chain(std::uint16_t p, bool& outOfWork) {
  const std::uint8_t* const src = FSrc;
  // A position goes into the chain of a key only if the key fits in the
  // input behind it; p's key then fits behind every earlier position too.
  for (; FInserted < p; ++FInserted) {
    const std::uint32_t left = FSize - FInserted;
    for (std::size_t k = 0; k < kLevels; ++k) {
      if (left < kKeyLength[k]) continue;
      const std::uint32_t h = KeyHash(k, src + FInserted);
      FPrev[k][FInserted] = FHead[k][h];
      FHead[k][h] = static_cast<std::uint16_t>(FInserted + 1);
    }
  }
  const std::uint8_t* const here = src + p;
  const std::uint32_t room = FSize - p;
  const std::uint64_t allowance = std::uint64_t{FPerPosition} * (std::uint64_t{p} + 1) + FSlack;
  // The longest possible match: room, and below each level's key length
  // once that level's chain has turned up nothing of its length.
  std::uint32_t most = room;
  for (std::size_t k = 0; k < kLevels; ++k) {
    const std::uint32_t key = kKeyLength[k];
    if (room < key) continue;
    TMatchCandidate best;
    std::uint32_t bestLen = key - 1;  // what a candidate has to beat; always below most
    for (std::uint32_t link = FHead[k][KeyHash(k, here)]; link != 0; link = FPrev[k][link - 1]) {
      if (++FWork > allowance) {
        outOfWork = true;
        return {};
      }
      const std::uint8_t* const there = src + (link - 1);
      if (there[bestLen] == here[bestLen]) {
        const std::uint32_t len = CommonLength(there, here, most, FWork);
        if (len > bestLen) {
          bestLen = len;
          best = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(link - 1)};
          if (len == most) break;
        }
      }
    }
    if (best.Len != 0) return best;
    most = key - 1;
  }
  return {};
}

}  // namespace vokt
