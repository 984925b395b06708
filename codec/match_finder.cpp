// The match at the positions the encoder asks for: hash chains, and a suffix
// array once the chains have cost too much.
//
// The answer at p is fixed by the format: the longest earlier match that ends
// within the input, and among equally long ones the nearest. A search that
// skips any candidate that could be that match packs other bytes, so nothing
// here is a heuristic in the sense of LZ77 encoders that cut their chains
// short (zlib's max_chain, the depth limits of libdeflate's hash-chain and
// binary-tree match finders): every shortcut below is exact.
//
// Hash chains. As in zlib's deflate, every position is linked into a chain
// of the earlier positions whose first k bytes hash alike, newest first: a
// head table maps a hash to the latest such position, and a link per
// position to the one before it. Here there is one chain per key length k in
// kKeyLength (3, 4, 5, 6, 8, 12, 16, 32, 64), all of them usable from the
// start. Every earlier position that shares the k bytes at x is in the chain
// of x; the chain may also hold positions whose bytes only hash alike, which
// comparing tells apart.
//
// The walk at p is one loop of rounds. A round looks for the nearest
// candidate that beats the best match so far, L bytes at n: one that matches
// L + 1 bytes or more. Its invariant: n is the nearest match of at least L
// bytes, and nothing nearer than n is longer, so the first candidate the
// round meets, walking farther back, is the new best.
//
//  * Every candidate that matches L + 1 bytes shares bytes [d, L] with p for
//    any d, so it lies in the chain of the longest key k <= L + 1 that ends
//    at byte L: the tail chain, of the k bytes at p + d with d = L + 1 - k.
//    It leaves out every candidate that fails where n failed, at byte L.
//  * Such a candidate also shares bytes [0, L), so it lies in the chain of
//    the longest key of at most L bytes at p, behind n, which is a member:
//    the front chain. Where L + 1 is a key length, d is 0 and the tail chain
//    is the finer one; otherwise the two are walked in step, and whichever
//    meets the new best first, or runs out, ends the round. Which one is
//    shorter depends on the data: a tile copied many times has a long front
//    chain, one unusual tile followed by blank ones a long tail chain.
//
// Before there is a best match, a round looks for the nearest match of at
// least k bytes for one key length k, in the chain of the k bytes at p; a
// chain without one proves that no match reaches k bytes, and the next round
// tries the next shorter key. The first round takes the key length of the
// last answer (neighbouring asked positions tend to have matches of similar
// length), so a walk whose first round finds nothing in a long key's chain
// has spent little, and one that starts low climbs key by key. A candidate
// is tested on byte L and byte 0 before it is compared 8 bytes a step, and a
// walk ends once a match reaches the end of the input or the bound a longer
// key left.
//
// Key lengths come into use on demand. Linking a key length costs a link
// for every position of the input up to where a walk first needs it, since
// its chains must hold every earlier position, so a length used by a few
// walks only (a 64-byte key in a PNG's data) would cost more to link than
// it saves. A search starts with the 3-byte key alone; a round that wants a
// length not yet in use walks the longest shorter one in use instead (any
// set of key lengths that holds 3 gives the same exact answers: only the
// chains' lengths differ), and adds that round's work to the wanted
// length's account. Once the account reaches an eighth of the position
// reached, the length comes into use: the extra walking it has cost is then
// about what linking it costs, as a ski rental buys once the rent paid
// would have bought the skis. A position whose 3 bytes no earlier position
// hashes alike has no match at all and is answered without a walk.
//
// Positions go into a chain only when a walk needs it, a stretch at a time:
// skipping over a long match costs a link per byte and key in use, and a key
// that no walk uses costs nothing. A walk starts from the link of the
// position whose key it wants, never from a hash of its own, so it never
// meets the members linked ahead of it.
//
// The hand-over. Chains can be long: many equal short prefixes with
// different continuations, runs of a few symbols, or keys that collide in
// the hash, make walks visit a large share of the input, and the whole
// quadratic. So a search counts its work (members visited, words compared)
// and allows kWorkPerPosition units per position reached plus kWorkSlack.
// Once a walk passes that, the search builds a suffix array of the input
// (suffix_match_finder.cpp) and answers every later position from it, in
// time linear in the input whatever its bytes. Both give the one exact
// answer, so where the hand-over happens changes no output byte; the
// allowance bounds the chain work wasted before it to a constant per byte.
//
// References: J. Ziv and A. Lempel, "A universal algorithm for sequential
// data compression" (1977); the hash chains of zlib's deflate (J. Gailly and
// M. Adler) and libdeflate's hc_matchfinder.h (E. Biggers); D. Gusfield,
// "Algorithms on Strings, Trees and Sequences" (1997) for the suffix side.
#include "codec/match_finder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "codec/byte_ops.h"

namespace vokt {

// Hashing the keys. Every position of a key in use is hashed once, so the
// hash is most of what a link costs. Keys of up to 8 bytes are the low bytes
// of the little-endian word at the position, masked, times an odd constant,
// top bits (the last 7 positions of the input, where a whole word would read
// past its end, assemble the same word from their bytes). Longer keys use a
// hash that rolls: the k bytes at x weigh s[x] B^k + ... + s[x+k-1] B modulo
// 2^64, and the top bits index the table; the step to x + 1 costs two
// multiplications however long the key is.
namespace {

constexpr std::uint64_t kHashMul = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t kRollBase = kHashMul;
constexpr std::uint32_t kLinkAhead = 64;  // a level links at least this many positions per call

constexpr bool Rolls(std::uint32_t keyLength) { return keyLength > 8; }

constexpr std::uint64_t WordMask(std::uint32_t keyLength) {
  return keyLength >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * keyLength)) - 1;
}

// B^(k + 1), which a rolling step takes out with the byte that leaves.
constexpr std::uint64_t RollOut(std::uint32_t keyLength) {
  std::uint64_t x = 1;
  for (std::uint32_t i = 0; i <= keyLength; ++i) x *= kRollBase;
  return x;
}

std::uint64_t RollFirst(const std::uint8_t* s, std::uint32_t keyLength) {
  std::uint64_t roll = 0;
  for (std::uint32_t i = 0; i < keyLength; ++i) roll = (roll + s[i]) * kRollBase;
  return roll;
}

// The length of the match of here with there if it is longer than `have`
// bytes (up to most), else 0; adds the words compared to work.
inline std::uint32_t LengthBeyond(const std::uint8_t* there, const std::uint8_t* here,
                                  std::uint32_t have, std::uint32_t most, std::uint64_t& work) {
  if (there[have] != here[have] || there[0] != here[0]) return 0;
  const std::uint32_t len = CommonPrefix(there, here, 0, most);
  work += len / 8;
  return len > have ? len : 0;
}

}  // namespace

std::size_t TMatchFinder::LevelAtMost(std::uint32_t len) {
  static constexpr std::uint32_t kLongest = kKeyLength[kLevels - 1];
  static constexpr auto kAtMost = [] {
    std::array<std::uint8_t, kLongest + 1> atMost{};
    std::size_t level = 0;
    for (std::uint32_t n = kKeyLength[0]; n <= kLongest; ++n) {
      if (level + 1 < kLevels && kKeyLength[level + 1] == n) ++level;
      atMost[n] = static_cast<std::uint8_t>(level);
    }
    return atMost;
  }();
  return kAtMost[std::min(len, kLongest)];
}

// About two heads per input byte for the 3-byte key, up to 64 K, and a
// quarter of that for the longer keys, whose chains are walked far less
// often: short chains from collisions, and tables that a core's cache holds
// and small inputs clear in no time.
std::uint32_t TMatchFinder::HeadBits(std::size_t level, std::uint32_t size) {
  const std::uint32_t bits = std::clamp<std::uint32_t>(std::bit_width(size) + 1, 10, 16);
  return level == 0 ? std::min<std::uint32_t>(bits + 1, 17) : bits - 2;
}

std::uint32_t TMatchFinder::Bucket(std::size_t Level, const std::uint8_t* Key, std::uint16_t Size) {
  const std::uint32_t length = kKeyLength[Level];
  const std::uint32_t shift = 64 - HeadBits(Level, Size);
  if (Rolls(length)) return static_cast<std::uint32_t>(RollFirst(Key, length) >> shift);
  const std::uint64_t word = LoadLEShort(Key, std::min<std::uint32_t>(length, 8));
  return static_cast<std::uint32_t>((word * kHashMul) >> shift);
}

void TMatchFinder::Start(const std::uint8_t* Src, std::uint16_t Size) {
  FSrc = Src;
  FSize = Size;
  std::fill(std::begin(FInserted), std::end(FInserted), 0u);
  std::fill(std::begin(FUsed), std::end(FUsed), false);
  std::fill(std::begin(FInUse), std::end(FInUse), false);
  FInUse[0] = true;
  std::fill(std::begin(FDemand), std::end(FDemand), 0u);
  FWork = 0;
  FIndexed = false;
  FHaveLast = false;
  FStartLevel = 0;
}

void TMatchFinder::Link(std::size_t level, std::uint32_t upto) {
  const std::uint32_t length = kKeyLength[level];
  if (FSize < length) return;  // no key of this length fits; no walk asks for one
  const std::uint32_t shift = 64 - HeadBits(level, FSize);
  if (!FUsed[level]) {
    FUsed[level] = true;
    FHead[level].assign(std::size_t{1} << (64 - shift), 0);
    if (FPrev[level].size() < FSize) FPrev[level].resize(FSize);
    if (Rolls(length)) FRoll[level] = RollFirst(FSrc, length);
  }
  std::uint32_t n = FInserted[level];
  // Linking ahead costs nothing but the links, which later walks would need
  // anyway, and spares the many short calls of walks that are close together.
  upto = std::min(std::max(upto, n + kLinkAhead), FSize - length + 1);
  const std::uint8_t* const src = FSrc;
  std::uint16_t* const head = FHead[level].data();
  std::uint16_t* const prev = FPrev[level].data();
  const auto put = [head, prev](std::uint32_t at, std::uint64_t hash) {
    prev[at] = head[hash];
    head[hash] = static_cast<std::uint16_t>(at + 1);
  };
  if (Rolls(length)) {
    static constexpr auto kOut = [] {
      std::array<std::uint64_t, kLevels> out{};
      for (std::size_t l = 0; l < kLevels; ++l) out[l] = RollOut(kKeyLength[l]);
      return out;
    }();
    const std::uint64_t out = kOut[level];
    std::uint64_t roll = FRoll[level];
    // Up to the last key of the input, which has no next one to roll to.
    const std::uint32_t rollable = std::min(upto, FSize - length);
    for (; n < rollable; ++n) {
      put(n, roll >> shift);
      roll = roll * kRollBase + (src[n + length] * kRollBase - src[n] * out);
    }
    if (n < upto) put(n++, roll >> shift);
    FRoll[level] = roll;
  } else {
    const std::uint64_t mask = WordMask(length);
    const std::uint32_t whole =
        std::min(upto, FSize >= 8 ? FSize - 7 : 0);  // a full word fits below
    for (; n < whole; ++n) put(n, ((LoadLE64(src + n) & mask) * kHashMul) >> shift);
    for (; n < upto; ++n) put(n, ((LoadLEShort(src + n, FSize - n) & mask) * kHashMul) >> shift);
  }
  FInserted[level] = n;
}

TMatchCandidate TMatchFinder::At(std::uint16_t p) {
  if (FHaveLast && p == FLastAsked) return FLast;
  FLastAsked = p;
  FHaveLast = true;
  if (FSize - p < 3) {
    FLast = TMatchCandidate{};
  } else if (FIndexed) {
    FLast = FIndex.At(p);
  } else if (ChainOf(0, p) == 0) {
    // No earlier position hashes its 3 bytes alike: no match, and no walk.
    // Most positions of data that does not compress end here.
    FLast = TMatchCandidate{};
    FStartLevel = 0;
  } else {
    bool outOfWork = false;
    FLast = Walk(p, outOfWork);
    if (outOfWork) {
      FIndex.Build(FSrc, static_cast<std::uint16_t>(FSize));
      FIndexed = true;
      FLast = FIndex.At(p);
    }
  }
  return FLast;
}

// The longest key length in use at most as long as the one of `level`. A
// level not yet in use adds up the work of the rounds that wanted it as
// their tail chain and walked a shorter key's instead, and comes into use
// once that is an eighth of p (see "Key lengths come into use on demand").
std::size_t TMatchFinder::InUse(std::size_t level, std::uint32_t p) {
  if (!FInUse[level] && FDemand[level] * 8 >= p) FInUse[level] = true;
  while (!FInUse[level]) --level;
  return level;
}

// The walk for p; sets outOfWork, and returns nothing useful, when the
// allowance runs out on the way.
TMatchCandidate TMatchFinder::Walk(std::uint32_t p, bool& outOfWork) {
  const std::uint64_t allowance = std::uint64_t{FPerPosition} * (std::uint64_t{p} + 1) + FSlack;
  const std::uint8_t* const src = FSrc;
  const std::uint8_t* const here = src + p;
  // The longest the match can be: the room left, and below a key's length
  // once that key's chain has turned up nothing.
  std::uint32_t most = FSize - p;
  TMatchCandidate best;  // Len 0: none yet
  // The round looks for a candidate of more than `have` bytes.
  std::uint32_t have =
      kKeyLength[InUse(LevelAtMost(std::min(kKeyLength[FStartLevel], most)), p)] - 1;
  for (;;) {
    const std::size_t wanted = LevelAtMost(have + 1);
    const std::size_t tail = InUse(wanted, p);
    const std::uint64_t workBefore = FWork;
    const std::uint32_t offset = have + 1 - kKeyLength[tail];
    const std::uint32_t bound =
        (best.Len != 0 ? best.Pos : p) + offset;  // members below it are farther than n
    std::uint32_t tailLink = ChainOf(tail, p + offset);
    const std::uint16_t* const tailPrev = FPrev[tail].data();
    std::uint32_t frontLink = 0;
    const std::uint16_t* frontPrev = nullptr;
    if (offset != 0) {  // then have + 1 is no key length, and there is a best match
      const std::size_t front = InUse(LevelAtMost(have), p);
      if (FInserted[front] < p) Link(front, p);
      frontPrev = FPrev[front].data();
      frontLink = frontPrev[best.Pos];
    }
    std::uint32_t len = 0;
    std::uint32_t at = 0;
    while (tailLink != 0) {
      const std::uint32_t q = tailLink - 1;
      tailLink = tailPrev[q];
      if (++FWork > allowance) {
        outOfWork = true;
        return {};
      }
      if (q < bound) {
        if (q < offset) break;  // the rest would start before the input
        at = q - offset;
        if ((len = LengthBeyond(src + at, here, have, most, FWork)) != 0) break;
      }
      if (frontPrev != nullptr) {
        if (frontLink == 0) break;
        at = frontLink - 1;
        frontLink = frontPrev[at];
        ++FWork;
        if ((len = LengthBeyond(src + at, here, have, most, FWork)) != 0) break;
      }
    }
    if (tail != wanted) FDemand[wanted] += static_cast<std::uint32_t>(FWork - workBefore);
    if (len != 0) {
      best = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(at)};
      have = len;
      if (have < most) continue;
      break;
    }
    if (best.Len != 0 || tail == 0) break;  // nothing beats the best, or no match at all
    most = have;  // no match reaches kKeyLength[tail] bytes: try the next shorter key
    std::size_t shorter = tail - 1;
    while (!FInUse[shorter]) --shorter;
    have = kKeyLength[shorter] - 1;
  }
  FStartLevel = best.Len != 0 ? LevelAtMost(best.Len) : 0;
  return best;
}

}  // namespace vokt
