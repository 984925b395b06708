// The match at any input position, from a suffix array.
//
// The format's search takes, at position p, the longest common prefix that
// suffix p shares with any earlier suffix n < p, and among the earlier
// suffixes that share that much, the highest n. Suffixes that share at least
// L bytes with suffix p sit in one run of ranks around p's rank in the suffix
// array: the run where every adjacent-rank LCP is L or more. That turns the
// search into three questions about ranks.
//
// 1. How long? Walking left from p's rank, the common prefix with p can only
//    shrink, so the nearest rank to the left whose suffix starts before p is
//    the best candidate on that side; likewise on the right. The longer of the
//    two is the match length Len. For every rank at once, a stack pass in each
//    direction finds that nearest earlier-starting rank and the smallest LCP
//    on the way to it (and where that smallest LCP sits), in linear time:
//    ranks whose suffix starts later than the current one can never again be
//    "nearest earlier" for anything to their right, so they are popped.
//
// 2. Which ranks share Len bytes? Take an LCP entry k on the way that equals
//    Len. The run around it with all entries >= Len ends at the nearest entry
//    below Len on each side (the previous and next strictly smaller value, one
//    more stack pass each). Those two bounds enclose p's rank too, since all
//    entries between k and p's rank are >= Len.
//
// 3. Which of those starts latest before p? Sweeping p upwards, a segment
//    tree over ranks holds, for each rank range, the highest position inserted
//    so far; p asks for the maximum over its run, then inserts itself. Only
//    positions before p are in the tree, and none of them can share more than
//    Len bytes with p, so the maximum is the nearest among the longest. The
//    sweep is driven by the questions: asking for p first inserts every
//    position not yet in the tree below p, and only asked positions query it.
//
// Suffix array and LCP are linear (suffix_array.cpp), the passes are linear,
// and each position costs one O(log n) update, each asked one an O(log n)
// query. All arrays have one entry per input byte and are kept between
// builds, so a reused finder does not go back to the allocator.
#include "suffix_match_finder.h"

#include <algorithm>
#include <limits>

#include "suffix_array.h"

namespace vokt {

namespace {

using Index = std::int32_t;
inline std::size_t U(Index i) { return static_cast<std::size_t>(i); }

// The longest earlier match of one rank: its length and an LCP index between
// the two ranks that holds that length.
struct TBest {
  std::uint16_t Len;
  std::uint16_t K;
};

// One stack pass over the ranks gives both sides. The stack holds ranks
// whose suffixes start at increasing positions; each entry keeps the smallest
// LCP between it and the entry above it (or the current rank). A rank popped
// by the current one has found its nearest earlier-starting rank on the
// right; a rank pushed finds its nearest on the left just below it.
void BestPerRank(const std::vector<Index>& sa, const std::vector<Index>& lcp,
                 std::vector<TBest>& best) {
  struct TEntry {
    Index Pos;
    Index Rank;
    Index Min;
    Index At;
  };
  const auto n = static_cast<Index>(sa.size());
  std::vector<TEntry> stack;
  stack.reserve(sa.size());
  for (Index i = 0; i < n; ++i) {
    if (!stack.empty() && lcp[U(i)] < stack.back().Min) {
      stack.back().Min = lcp[U(i)];
      stack.back().At = i;
    }
    const Index pos = sa[U(i)];
    while (!stack.empty() && stack.back().Pos > pos) {
      const TEntry gone = stack.back();
      stack.pop_back();
      TBest& b = best[U(gone.Rank)];
      if (gone.Min > b.Len) b = {static_cast<std::uint16_t>(gone.Min), static_cast<std::uint16_t>(gone.At)};
      if (!stack.empty() && gone.Min < stack.back().Min) {
        stack.back().Min = gone.Min;
        stack.back().At = gone.At;
      }
    }
    best[U(i)] = stack.empty() ? TBest{0, 0}
                               : TBest{static_cast<std::uint16_t>(stack.back().Min),
                                       static_cast<std::uint16_t>(stack.back().At)};
    stack.push_back({pos, i, std::numeric_limits<Index>::max(), -1});
  }
}

// bound[k] for each LCP index k: the nearest index on one side whose value is
// strictly smaller than lcp[k], or `none`.
enum class TSide : std::uint8_t { Left, Right };
void NearestSmaller(const std::vector<Index>& lcp, TSide side, Index none,
                    std::vector<Index>& stack, std::vector<std::uint16_t>& bound) {
  const auto n = static_cast<Index>(lcp.size());
  stack.clear();
  for (Index step = 0; step < n; ++step) {
    const Index k = side == TSide::Left ? step : n - 1 - step;
    while (!stack.empty() && lcp[U(stack.back())] >= lcp[U(k)]) stack.pop_back();
    bound[U(k)] = static_cast<std::uint16_t>(stack.empty() ? none : stack.back());
    stack.push_back(k);
  }
}

}  // namespace

void TSuffixMatchFinder::Build(const std::uint8_t* Src, std::uint16_t Size) {
  const Index n = Size;
  FSize = Size;
  FSwept = 0;
  FLeaves = std::max<std::uint32_t>(Size, 1);
  // The tree holds the latest position + 1 inserted into each rank range;
  // 0 means none. Positions only grow, so an insert overwrites.
  FTree.assign(2 * std::size_t{FLeaves}, 0);
  FRun.assign(Size, TRun{0, 0, 0});
  if (n < 2) return;

  BuildSuffixArray(Src, n, FSa);
  BuildLcpArray(Src, FSa, FRank, FLcp);

  // 1. Match length per rank, and an LCP index that holds it.
  std::vector<TBest> best(FSa.size());
  BestPerRank(FSa, FLcp, best);

  // 2. Bounds of the rank run that shares Len bytes, kept per rank. Done in
  //    rank order, where K lies close to the rank, so the lookups stay local.
  FBelow.resize(FLcp.size());
  FAbove.resize(FLcp.size());
  FStack.reserve(FLcp.size());
  NearestSmaller(FLcp, TSide::Left, 0, FStack, FBelow);  // lcp[0] is 0: found for any Len >= 1
  NearestSmaller(FLcp, TSide::Right, n, FStack, FAbove);
  for (Index i = 0; i < n; ++i) {
    const TBest b = best[U(i)];
    FRun[U(i)] = b.Len >= 3 ? TRun{b.Len, FBelow[b.K], static_cast<std::uint16_t>(FAbove[b.K] - 1)}
                            : TRun{b.Len, 0, 0};
  }
}

TMatchCandidate TSuffixMatchFinder::At(std::uint16_t p) {
  if (FSize < 2) return {};
  // 3. Sweep the positions below p into the tree.
  for (; FSwept < p; ++FSwept) {
    const auto value = static_cast<std::uint16_t>(FSwept + 1);
    for (std::size_t i = U(FRank[FSwept]) + FLeaves; i != 0; i >>= 1) FTree[i] = value;
  }
  const TRun q = FRun[U(FRank[p])];
  TMatchCandidate out;
  out.Len = q.Len;
  if (q.Len < 3) return out;
  // Maximum over ranks [Lo, Hi]. Whether a level adds its left or right
  // border node is a coin toss on real data, so it is masked in rather than
  // branched on.
  unsigned latest = 0;
  for (std::size_t l = q.Lo + std::size_t{FLeaves}, r = q.Hi + std::size_t{FLeaves} + 1; l < r;
       l >>= 1, r >>= 1) {
    latest = std::max(latest, FTree[l] & (0u - static_cast<unsigned>(l & 1)));
    latest = std::max(latest, FTree[r - 1] & (0u - static_cast<unsigned>(r & 1)));
    l += l & 1;
  }
  out.Pos = static_cast<std::uint16_t>(latest - 1);
  return out;
}

}  // namespace vokt
