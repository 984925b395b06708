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

// Which side of a rank a search looks at.
enum class TSide : std::uint8_t { Left, Right };

// The best candidate on one side of a rank: the common prefix length with it,
// and an LCP index between the two that holds that length.
struct TNearest {
  Index Len;
  Index K;
};

// For each rank: the nearest rank on `side` whose suffix starts earlier, the
// smallest adjacent-rank LCP between the two (their common prefix length), and
// where it sits. The scan runs towards the other side, so what lies on `side`
// has been seen; lcp[i] separates rank i from rank i - 1.
void NearestEarlier(const std::vector<Index>& sa, const std::vector<Index>& lcp, TSide side,
                    std::vector<TNearest>& out) {
  const bool rightwards = side == TSide::Left;
  struct TEntry {
    Index Rank;
    Index Min;  // smallest LCP between this entry and the one above (or the current rank)
    Index At;   // an LCP index holding Min
  };
  const auto n = static_cast<Index>(sa.size());
  std::vector<TEntry> stack;
  stack.reserve(sa.size());
  for (Index step = 0; step < n; ++step) {
    const Index i = rightwards ? step : n - 1 - step;
    if (!stack.empty()) {
      const Index k = rightwards ? i : i + 1;
      TEntry& top = stack.back();
      if (lcp[U(k)] < top.Min) {
        top.Min = lcp[U(k)];
        top.At = k;
      }
    }
    while (!stack.empty() && sa[U(stack.back().Rank)] > sa[U(i)]) {
      const TEntry gone = stack.back();
      stack.pop_back();
      if (!stack.empty() && gone.Min < stack.back().Min) {
        stack.back().Min = gone.Min;
        stack.back().At = gone.At;
      }
    }
    out[U(i)] = stack.empty() ? TNearest{0, -1} : TNearest{stack.back().Min, stack.back().At};
    stack.push_back({i, std::numeric_limits<Index>::max(), -1});
  }
}

// bound[k] for each LCP index k: the nearest index on `side` whose value is
// strictly smaller than lcp[k], or `none`.
void NearestSmaller(const std::vector<Index>& lcp, TSide side, Index none,
                    std::vector<Index>& bound) {
  const bool rightwards = side == TSide::Left;
  const auto n = static_cast<Index>(lcp.size());
  std::vector<Index> stack;
  stack.reserve(lcp.size());
  for (Index step = 0; step < n; ++step) {
    const Index k = rightwards ? step : n - 1 - step;
    while (!stack.empty() && lcp[U(stack.back())] >= lcp[U(k)]) stack.pop_back();
    bound[U(k)] = stack.empty() ? none : stack.back();
    stack.push_back(k);
  }
}

// Highest value inserted so far over a range of ranks; values only grow, so
// an insert overwrites the leaf and all its ancestors.
class TLatestTree {
 public:
  explicit TLatestTree(std::size_t n) : FLeaves(std::max<std::size_t>(n, 1)), FNode(2 * FLeaves, 0) {}

  void Insert(std::size_t rank, std::uint32_t value) {
    for (std::size_t i = rank + FLeaves; i != 0; i >>= 1) FNode[i] = value;
  }

  // Maximum over ranks [lo, hi].
  std::uint32_t Max(std::size_t lo, std::size_t hi) const {
    std::uint32_t best = 0;
    for (std::size_t l = lo + FLeaves, r = hi + FLeaves + 1; l < r; l >>= 1, r >>= 1) {
      if (l & 1) best = std::max(best, FNode[l++]);
      if (r & 1) best = std::max(best, FNode[--r]);
    }
    return best;
  }

 private:
  std::size_t FLeaves;
  std::vector<std::uint32_t> FNode;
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
  std::vector<TNearest> left(sa.size());
  std::vector<TNearest> right(sa.size());
  NearestEarlier(sa, lcp, TSide::Left, left);
  NearestEarlier(sa, lcp, TSide::Right, right);

  // 2. Bounds of the rank run that shares Len bytes.
  std::vector<Index> below(lcp.size());
  std::vector<Index> above(lcp.size());
  NearestSmaller(lcp, TSide::Left, 0, below);  // lcp[0] is 0: found for any Len >= 1
  NearestSmaller(lcp, TSide::Right, n, above);

  // 3. Sweep positions upwards.
  TLatestTree latest(sa.size());
  for (Index p = 0; p < n; ++p) {
    const Index r = rank[U(p)];
    const TNearest& best = left[U(r)].Len >= right[U(r)].Len ? left[U(r)] : right[U(r)];
    TMatchCandidate& out = FBest[U(p)];
    out.Len = static_cast<std::uint16_t>(best.Len);
    if (best.Len >= 3) {
      const Index lo = below[U(best.K)];
      const Index hi = above[U(best.K)] - 1;
      out.Pos = static_cast<std::uint16_t>(latest.Max(U(lo), U(hi)) - 1);
    }
    latest.Insert(U(r), static_cast<std::uint32_t>(p) + 1);
  }
}

}  // namespace vokt
