// The match at any input position, from a suffix array.
//
// The format's search takes, at position p, the longest common prefix that
// suffix p shares with any earlier suffix n < p, and among the earlier
// suffixes that share that much, the highest n. Suffixes that share at least
// L bytes with suffix p sit in one run of ranks around p's rank in the suffix
// array: the run where every adjacent-rank LCP is L or more. That turns the
// search into three questions about ranks.
//
// 1. How long? The longest previous factor at p (TPreviousFactors in
//    suffix_array.h, which explains it) gives the length Len, and an LCP
//    entry k equal to Len on the way from p's rank to the earlier start's.
//
// 2. Which ranks share Len bytes? Take that entry k. The run around it with
//    all entries >= Len ends at the nearest entry below Len on each side. Those two bounds enclose
//    p's rank too, since all entries between k and p's rank are >= Len. A stack pass over the LCP
//    entries finds both bounds for every entry: an entry popped by a
//    smaller one has found its right bound; an entry pushed has its left bound
//    below it on the stack (or shares it with an equal entry there).
//
// 3. Which of those starts latest before p? Sweeping p upwards, a tree over
//    ranks holds, for each rank range, the highest position inserted so far;
//    p asks for the maximum over its run, then inserts itself. Only positions
//    before p are in the tree, and none of them can share more than Len bytes
//    with p, so the maximum is the nearest among the longest. The sweep is
//    driven by the questions: asking for p first inserts every position not
//    yet in the tree below p, and only asked positions query it.
//
// The tree has 16 children per node, so 65535 ranks take four levels: every
// position is inserted, and positions only grow, so an insert is four plain
// stores; a query scans at most 15 entries at each end of each level, which
// is cheap next to the inserts, since only asked positions with a match
// query. Suffix array, LCP and both passes are linear. All arrays are 16-bit,
// one entry per input byte, and kept between builds, so a reused finder does
// not go back to the allocator.
#include "suffix_match_finder.h"

#include <algorithm>

namespace vokt {

void TSuffixMatchFinder::Build(const std::uint8_t* Src, std::uint16_t Size) {
  const std::uint32_t n = Size;
  FSize = Size;
  FSwept = 0;
  if (n < 2) return;

  FBelow.resize(n);
  FAbove.resize(n);
  FIndexStack.resize(n);
  // 1. The length at every position.
  FFactors.Find(Src, Size, true);
  const std::uint16_t* const lcp = FFactors.Lcp();

  // 2. Bounds of the runs: one stack of LCP indices, their entries rising.
  std::uint16_t* const below = FBelow.data();
  std::uint16_t* const above = FAbove.data();
  std::uint16_t* const index = FIndexStack.data();
  std::size_t itop = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t h = lcp[i];
    const auto here = static_cast<std::uint16_t>(i);
    while (itop != 0 && lcp[index[itop - 1]] > h) above[index[--itop]] = here;
    // lcp[0] is 0 and never popped, so every later entry finds a bound.
    below[i] =
        itop == 0 ? 0 : (lcp[index[itop - 1]] == h ? below[index[itop - 1]] : index[itop - 1]);
    index[itop++] = here;
  }
  while (itop != 0) above[index[--itop]] = static_cast<std::uint16_t>(n);

  // The tree: level 0 has a leaf per rank, each level up a node per 16, up to
  // a level of 16 nodes or fewer. 0 means "no position".
  std::size_t total = 0;
  FLevels = 0;
  for (std::size_t width = n;; width = (width + 15) / 16) {
    FLevelAt[FLevels++] = total;
    total += width;
    if (width <= 16) break;
  }
  FTree.assign(total, 0);
}

inline void TSuffixMatchFinder::Insert(std::uint32_t rank, std::uint16_t value) {
  std::uint16_t* const tree = FTree.data();
  for (std::size_t l = 0; l < FLevels; ++l, rank >>= 4) tree[FLevelAt[l] + rank] = value;
}

// The largest value over ranks [lo, hi]: single entries at the ragged ends of
// each level, whole groups of 16 one level up.
unsigned TSuffixMatchFinder::Latest(std::uint32_t lo, std::uint32_t hi) const {
  unsigned best = 0;
  for (std::size_t l = 0;; ++l) {
    const std::uint16_t* const level = FTree.data() + FLevelAt[l];
    if (l + 1 == FLevels || hi - lo < 48) {
      for (std::uint32_t i = lo; i <= hi; ++i) best = std::max<unsigned>(best, level[i]);
      return best;
    }
    for (; (lo & 15) != 0; ++lo) best = std::max<unsigned>(best, level[lo]);
    for (; (hi & 15) != 15; --hi) best = std::max<unsigned>(best, level[hi]);
    lo >>= 4;
    hi >>= 4;
  }
}

TMatchCandidate TSuffixMatchFinder::At(std::uint16_t p) {
  if (FSize < 2) return {};
  // 3. Sweep the positions below p into the tree.
  const std::uint16_t* const rank = FFactors.Rank();
  for (; FSwept < p; ++FSwept) Insert(rank[FSwept], static_cast<std::uint16_t>(FSwept + 1));
  TMatchCandidate out;
  out.Len = FFactors.Length(p);
  if (out.Len < 3) return out;
  const std::uint32_t k = FFactors.LcpIndex(p);
  out.Pos = static_cast<std::uint16_t>(Latest(FBelow[k], FAbove[k] - 1u) - 1);
  return out;
}

}  // namespace vokt
