// Suffix sorting by induced sorting (SA-IS), and the LCP array by the
// permuted-LCP form of Kasai's method.
//
// Induced sorting.
//
// Each suffix is S-type when it is smaller than the suffix that follows it,
// L-type when larger; with a virtual end marker that is smaller than every
// byte, the last suffix is L-type, and a run of equal bytes takes the type of
// the suffix after the run. A suffix is LMS ("leftmost S") when it is S-type
// and its left neighbour is L-type. Two facts carry the algorithm:
//
//   * Within one bucket (suffixes starting with the same byte), all L-type
//     suffixes sort before all S-type ones.
//   * Once the LMS suffixes are in their correct order, one pass from left to
//     right places every L-type suffix (an L-type suffix i - 1 comes right
//     after everything smaller in its bucket, and suffix i, which is smaller
//     than it, has already been met), and one pass from right to left places
//     every S-type suffix the same way. This is "inducing" the order.
//
// The LMS suffixes are put in order by first inducing from them in text
// order. That sorts the LMS substrings (the stretch from one LMS position to
// the next, both included) correctly, so equal neighbours can be given the
// same name and distinct ones increasing names. If all names differ, the
// names already order the LMS suffixes; otherwise the string of names, in text
// order, is itself suffix-sorted the same way (it is at most half as long),
// and its order is the order of the LMS suffixes. A final induction from the
// LMS suffixes in that order sorts everything. Every level costs linear time
// and works on at most half the previous length, so the whole is O(n).
//
// Memory. The reduced problem lives inside the output array: the sorted LMS
// suffixes take its first m entries, their names are parked at index m + pos/2
// (LMS positions are at least two apart, so these never collide) and then
// packed to the last m entries, where they serve as the next level's text
// while that level writes its suffix array into the first m. Each level keeps
// its types and bucket bounds in scratch that lives as long as the sorter, so
// a reused sorter does not allocate. A 64 KiB input has positions up to 65534,
// which leaves 65535 free as the "empty slot" mark in a 16-bit array.
//
// LCP.
//
// Going through the suffixes in text order, if suffix p shares h bytes with
// its predecessor in the suffix array, suffix p + 1 shares at least h - 1 with
// its own predecessor (drop the first byte of both). So the common length is
// carried from one suffix to the next, minus one, and only extended by
// comparing; the total comparing is at most 2n. The predecessor of each
// suffix is first written at the suffix's position (Phi), so the text-order
// pass reads it sequentially instead of jumping through the rank array, and
// the lengths found (by position) are then gathered into rank order.
//
// Longest previous factor.
//
// At p a copy may start at any s < p, and since it copies one byte at a time
// it may run into the bytes it writes, so the longest match from s is the
// common prefix of the suffixes at s and at p. In the suffix array the common
// prefix of two suffixes is the least LCP entry between their ranks, so it
// can only shrink with the distance in rank: of all suffixes that start
// before p, one of the two nearest to p's rank on either side shares the
// most with it. Both are found for all positions at once. The ranks are kept
// in a list in rank order, each link carrying the least LCP entry between its
// two ends (and where that entry is), and the positions are taken out from
// the last down: when p is taken out, the list holds exactly the starts up
// to p, so its two neighbours are the nearest earlier starts, and the longer
// of its two links is the length. Its two links then become one, with the
// lesser entry of the two. This is the longest-previous-factor computation of
// M. Crochemore and L. Ilie ("Computing Longest Previous Factor in linear time
// and applications", 2008): linear, and with no stack whose pops the branch
// predictor must guess.
//
// What the two packers take from it. The optimal parser needs the length
// (every start that reaches as far costs the same) and one start that gives
// it. The greedy packer must take the nearest of all starts that give the
// length, which need not be either neighbour; it takes the LCP index of the
// link instead, whose run of entries >= the length encloses every such start
// (suffix_match_finder.cpp).
//
// References: G. Nong, S. Zhang and W. H. Chan, "Two efficient algorithms for
// linear time suffix array construction" (2009), for SA-IS; T. Kasai, G. Lee,
// H. Arimura, S. Arikawa and K. Park, "Linear-time longest-common-prefix
// computation in suffix arrays and its applications" (2001), and
// J. Kärkkäinen, G. Manzini and S. J. Puglisi, "Permuted longest-common-
// prefix array" (2009), for the LCP array.
#include "suffix_array.h"

#include <algorithm>

#include "codec/byte_ops.h"

namespace vokt {

namespace {

constexpr std::uint16_t kEmpty = 0xFFFF;

}  // namespace

void TSuffixSorter::Sort(const std::uint8_t* s, std::uint16_t n, std::uint16_t* sa) {
  // Each level at most halves the length: 17 levels cover 65535.
  if (FLevels.size() < 17) FLevels.resize(17);
  SortLevel(s, n, 256, sa, 0);
}

// Suffix array of s[0..n), whose values lie in [0, k), into sa[0..n).
template <class Char>
void TSuffixSorter::SortLevel(const Char* s, std::uint32_t n, std::uint32_t k, std::uint16_t* sa,
                              std::size_t depth) {
  if (n == 0) return;
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  TLevel& level = FLevels[depth];
  level.Type.resize(n);
  level.Lms.resize(n / 2 + 1);
  level.Head.resize(std::size_t{k} + 1);
  level.Cursor.resize(k);
  std::uint8_t* const t = level.Type.data();  // kS: S-type; kLms: also LMS
  std::uint16_t* const lms = level.Lms.data();
  std::uint32_t* const head = level.Head.data();
  std::uint32_t* const cur = level.Cursor.data();

  // Types, then the LMS marks and positions. Both passes are written without
  // branches on the bytes: on most inputs the types change unpredictably.
  constexpr std::uint8_t kS = 1;
  constexpr std::uint8_t kLms = 2;
  t[n - 1] = 0;
  for (std::uint32_t i = n - 1; i-- > 0;) {
    t[i] = static_cast<std::uint8_t>((s[i] < s[i + 1]) | ((s[i] == s[i + 1]) & t[i + 1]));
  }
  std::uint32_t m = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint8_t isLms = t[i] & ~t[i - 1] & kS;
    t[i] = static_cast<std::uint8_t>(t[i] | isLms << 1);
    lms[m] = static_cast<std::uint16_t>(i);
    m += isLms;
  }
  const auto isLms = [t](std::uint32_t i) { return (t[i] & kLms) != 0; };

  // Bucket c holds the suffixes starting with c: [head[c], head[c + 1]).
  std::fill(head, head + k + 1, 0u);
  for (std::uint32_t i = 0; i < n; ++i) ++head[static_cast<std::size_t>(s[i]) + 1];
  for (std::uint32_t c = 1; c <= k; ++c) head[c] += head[c - 1];

  const auto toBucketEnds = [&] { std::copy(head + 1, head + k + 1, cur); };
  // Induces L-type suffixes, then S-type ones, from what sa holds. Whether
  // the suffix before j has the type a pass places follows from two adjacent
  // bytes, but for equal ones: in the L pass every suffix met is L-type or
  // LMS, and before either, an equal or larger byte means L-type; in the S
  // pass a smaller byte means S-type, and an equal one the type of j. (j - 1
  // below n - 1 leaves out both the empty mark and j = 0.)
  const auto induce = [&] {
    std::copy(head, head + k, cur);
    sa[cur[s[n - 1]]++] = static_cast<std::uint16_t>(n - 1);  // right behind the end marker
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t before = sa[i] - 1u;
      if (before < n - 1 && s[before] >= s[before + 1]) {
        sa[cur[s[before]]++] = static_cast<std::uint16_t>(before);
      }
    }
    toBucketEnds();
    for (std::uint32_t i = n; i-- > 0;) {
      const std::uint32_t before = sa[i] - 1u;
      if (before < n - 1 && (s[before] < s[before + 1] ||
                             (s[before] == s[before + 1] && (t[before + 1] & kS) != 0))) {
        sa[--cur[s[before]]] = static_cast<std::uint16_t>(before);
      }
    }
  };

  // 1. Sort the LMS substrings.
  std::fill(sa, sa + n, kEmpty);
  toBucketEnds();
  for (std::uint32_t j = 0; j < m; ++j) sa[--cur[s[lms[j]]]] = lms[j];
  induce();
  if (m == 0) return;  // no S-type suffix after an L-type one: one pass settled it

  // 2. Name them: the sorted LMS positions to the front, names parked behind.
  //    (Inducing has placed every suffix, so sa holds no empty mark here.)
  std::uint32_t w = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t v = sa[i];
    sa[w] = v;
    w += t[v] >> 1;
  }
  std::fill(sa + m, sa + n, kEmpty);
  std::uint32_t names = 0;
  std::uint32_t prev = kEmpty;
  for (std::uint32_t i = 0; i < m; ++i) {
    const std::uint32_t pos = sa[i];
    bool differs = prev == kEmpty;
    for (std::uint32_t d = 0; !differs; ++d) {
      // The last LMS substring runs into the end marker and equals no other.
      // (Equal types so far make equal LMS marks too.)
      if (pos + d == n || prev + d == n || s[pos + d] != s[prev + d] || t[pos + d] != t[prev + d]) {
        differs = true;
      } else if (d > 0 && isLms(pos + d)) {
        break;  // equal types so far: prev + d is LMS too, both substrings end here
      }
    }
    if (differs) ++names;
    sa[m + pos / 2] = static_cast<std::uint16_t>(names - 1);
    prev = pos;
  }
  w = n;
  for (std::uint32_t i = n; i-- > m;) {
    if (sa[i] != kEmpty) sa[--w] = sa[i];
  }
  std::uint16_t* const reduced = sa + (n - m);

  // 3. Order of the LMS suffixes: from the names directly, or recursively.
  if (names < m) {
    SortLevel(static_cast<const std::uint16_t*>(reduced), m, names, sa, depth + 1);
  } else {
    for (std::uint32_t i = 0; i < m; ++i) sa[reduced[i]] = static_cast<std::uint16_t>(i);
  }
  for (std::uint32_t i = 0; i < m; ++i) sa[i] = lms[sa[i]];

  // 4. Induce everything from the sorted LMS suffixes, placed at their bucket
  //    ends from the largest down (each lands at or behind where it was read).
  std::fill(sa + m, sa + n, kEmpty);
  toBucketEnds();
  for (std::uint32_t i = m; i-- > 0;) {
    const std::uint16_t v = sa[i];
    sa[i] = kEmpty;
    sa[--cur[s[v]]] = v;
  }
  induce();
}

void BuildLcpArray(const std::uint8_t* s, std::uint16_t n, const std::uint16_t* sa,
                   std::uint16_t* rank, std::uint16_t* plcp, std::uint16_t* lcp) {
  if (n == 0) return;
  // plcp first holds Phi: the suffix ranked just before each position.
  plcp[sa[0]] = kEmpty;
  rank[sa[0]] = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    plcp[sa[i]] = sa[i - 1];
    rank[sa[i]] = static_cast<std::uint16_t>(i);
  }
  std::uint32_t h = 0;
  for (std::uint32_t p = 0; p < n; ++p) {
    const std::uint32_t q = plcp[p];
    if (q == kEmpty) {
      plcp[p] = 0;
      h = 0;
      continue;
    }
    h = CommonPrefix(s + p, s + q, h, n - std::max(p, q));
    plcp[p] = static_cast<std::uint16_t>(h);
    if (h > 0) --h;
  }
  for (std::uint32_t i = 0; i < n; ++i) lcp[i] = plcp[sa[i]];
}

void TPreviousFactors::Find(const std::uint8_t* src, std::uint16_t n, bool withLcpIndex) {
  FSa.resize(n);
  FRank.resize(n);
  FLcp.resize(n);
  FList.resize(n);
  FLength.resize(n);
  FSource.resize(n);
  if (withLcpIndex) FLcpIndex.resize(n);
  if (n == 0) return;
  FSorter.Sort(src, n, FSa.data());
  BuildLcpArray(src, n, FSa.data(), FRank.data(), FSource.data(), FLcp.data());

  // The list of all ranks. kEmpty, which no rank reaches, is "no neighbour".
  // The leftmost link always carries 0: lcp[0] is 0, and a merged link keeps
  // the lesser entry.
  const std::uint16_t* const sa = FSa.data();
  const std::uint16_t* const rank = FRank.data();
  const std::uint16_t* const lcp = FLcp.data();
  TNode* const list = FList.data();
  for (std::uint32_t i = 0; i < n; ++i) {
    list[i] = {static_cast<std::uint16_t>(i == 0 ? kEmpty : i - 1),
               static_cast<std::uint16_t>(i + 1 == n ? kEmpty : i + 1), lcp[i],
               static_cast<std::uint16_t>(i)};
  }
  std::uint16_t* const length = FLength.data();
  std::uint16_t* const source = FSource.data();
  std::uint16_t* const lcpIndex = withLcpIndex ? FLcpIndex.data() : nullptr;
  for (std::uint32_t p = n; p-- > 0;) {
    const TNode node = list[rank[p]];
    TNode none{kEmpty, kEmpty, 0, 0};  // a missing right neighbour's link: nothing in common
    TNode& right = node.Next == kEmpty ? none : list[node.Next];
    const std::uint32_t fromLeft = node.Prev == kEmpty ? 0 : sa[node.Prev];
    const std::uint32_t fromRight = node.Next == kEmpty ? 0 : sa[node.Next];
    const bool takeRight = right.Lcp > node.Lcp || (right.Lcp == node.Lcp && fromRight > fromLeft);
    length[p] = takeRight ? right.Lcp : node.Lcp;
    source[p] = static_cast<std::uint16_t>(takeRight ? fromRight : fromLeft);
    if (lcpIndex != nullptr) lcpIndex[p] = takeRight ? right.At : node.At;
    // Take p out: its neighbours now share the lesser of its two links.
    if (node.Prev != kEmpty) list[node.Prev].Next = node.Next;
    right.Prev = node.Prev;
    if (node.Lcp < right.Lcp) {
      right.Lcp = node.Lcp;
      right.At = node.At;
    }
  }
}

}  // namespace vokt
