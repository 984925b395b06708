// The match at every input position, from a suffix array.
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
//    Len bytes with p, so the maximum is the nearest among the longest.
//
// Suffix array and LCP are linear (suffix_array.cpp), the passes are linear,
// and each position costs one O(log n) query and one O(log n) update. All
// arrays have one entry per input byte.
#include "match_finder.h"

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
                    std::vector<std::uint16_t>& bound) {
  const auto n = static_cast<Index>(lcp.size());
  std::vector<Index> stack;
  stack.reserve(lcp.size());
  for (Index step = 0; step < n; ++step) {
    const Index k = side == TSide::Left ? step : n - 1 - step;
    while (!stack.empty() && lcp[U(stack.back())] >= lcp[U(k)]) stack.pop_back();
    bound[U(k)] = static_cast<std::uint16_t>(stack.empty() ? none : stack.back());
    stack.push_back(k);
  }
}

// Highest value inserted so far over a range of ranks; values only grow, so
// an insert overwrites the leaf and all its ancestors. 0 means none.
class TLatestTree {
 public:
  explicit TLatestTree(std::size_t n) : FLeaves(std::max<std::size_t>(n, 1)), FNode(2 * FLeaves, 0) {}

  void Insert(std::size_t rank, std::uint16_t value) {
    for (std::size_t i = rank + FLeaves; i != 0; i >>= 1) FNode[i] = value;
  }

  // Maximum over ranks [lo, hi]. Whether a level adds its left or right
  // border node is a coin toss on real data, so it is masked in rather than
  // branched on.
  std::uint16_t Max(std::size_t lo, std::size_t hi) const {
    unsigned best = 0;
    for (std::size_t l = lo + FLeaves, r = hi + FLeaves + 1; l < r; l >>= 1, r >>= 1) {
      best = std::max(best, FNode[l] & (0u - static_cast<unsigned>(l & 1)));
      best = std::max(best, FNode[r - 1] & (0u - static_cast<unsigned>(r & 1)));
      l += l & 1;
    }
    return static_cast<std::uint16_t>(best);
  }

 private:
  std::size_t FLeaves;
  std::vector<std::uint16_t> FNode;
};

}  // namespace

void TMatchFinder::Build(const std::uint8_t* Src, std::uint16_t Size) {
  const Index n = Size;
  FBest.assign(Size, TMatchCandidate{});
  if (n < 2) return;

  const std::vector<Index> sa = BuildSuffixArray(Src, n);
  std::vector<Index> rank;
  std::vector<Index> lcp;
  BuildLcpArray(Src, sa, rank, lcp);

  // 1. Match length per rank, and an LCP index that holds it.
  std::vector<TBest> best(sa.size());
  BestPerRank(sa, lcp, best);

  // 2. Bounds of the rank run that shares Len bytes, kept per rank. Done in
  //    rank order, where K lies close to the rank, so the lookups stay local.
  struct TRun {
    std::uint16_t Len;
    std::uint16_t Lo;
    std::uint16_t Hi;
  };
  std::vector<TRun> run(sa.size());
  {
    std::vector<std::uint16_t> below(lcp.size());
    std::vector<std::uint16_t> above(lcp.size());
    NearestSmaller(lcp, TSide::Left, 0, below);  // lcp[0] is 0: found for any Len >= 1
    NearestSmaller(lcp, TSide::Right, n, above);
    for (Index i = 0; i < n; ++i) {
      const TBest b = best[U(i)];
      run[U(i)] = b.Len >= 3 ? TRun{b.Len, below[b.K], static_cast<std::uint16_t>(above[b.K] - 1)}
                             : TRun{b.Len, 0, 0};
    }
  }

  // 3. Sweep positions upwards.
  TLatestTree latest(sa.size());
  for (Index p = 0; p < n; ++p) {
    const Index r = rank[U(p)];
    const TRun q = run[U(r)];
    TMatchCandidate& out = FBest[U(p)];
    out.Len = q.Len;
    if (q.Len >= 3) out.Pos = static_cast<std::uint16_t>(latest.Max(q.Lo, q.Hi) - 1);
    latest.Insert(U(r), static_cast<std::uint16_t>(p + 1));
  }
}

}  // namespace vokt
