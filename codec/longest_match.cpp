// The longest earlier match at every position: the nearest smaller start on
// each side of every rank of the suffix array (see longest_match.h).
#include "codec/longest_match.h"

#include <algorithm>

namespace vokt {

void TLongestMatches::Find(const std::uint8_t* src, std::uint16_t n) {
  FSa.resize(n);
  FRank.resize(n);
  FPlcp.resize(n);
  FLcp.resize(n);
  FLength.resize(n);
  FSource.resize(n);
  FStack.resize(std::size_t{n} + 1);
  if (n == 0) return;
  FSorter.Sort(src, n, FSa.data());
  BuildLcpArray(src, n, FSa.data(), FRank.data(), FPlcp.data(), FLcp.data());

  const std::uint16_t* const sa = FSa.data();
  const std::uint16_t* const lcp = FLcp.data();
  std::uint16_t* const length = FLength.data();
  std::uint16_t* const source = FSource.data();
  // stack[0] is a floor below every start, so the loop needs no emptiness
  // test: its start compares below all, and an entry right above it has no
  // earlier start below it in rank.
  TEntry* const stack = FStack.data();
  std::size_t top = 0;
  stack[0] = {0, 0};
  const auto startOf = [sa](std::size_t at, const TEntry& e) -> std::int32_t {
    return at == 0 ? -1 : sa[e.Rank];
  };

  // Settles the entry on top, whose nearest smaller start after it in rank
  // order is at rank `after` (n: none), sharing lcpAfter bytes with it.
  // Returns the common prefix of the entry under it with `after`.
  const auto settle = [&](std::uint32_t after, std::uint32_t lcpAfter) {
    const TEntry e = stack[top--];
    const std::uint16_t p = sa[e.Rank];
    std::uint32_t len = e.LcpBelow;
    std::int32_t from = startOf(top, stack[top]);  // -1: none below
    if (after < n && (lcpAfter > len || (lcpAfter == len && sa[after] > from))) {
      len = lcpAfter;
      from = sa[after];
    }
    length[p] = from < 0 ? 0 : static_cast<std::uint16_t>(len);
    source[p] = from < 0 ? 0 : static_cast<std::uint16_t>(from);
    return std::min<std::uint32_t>(e.LcpBelow, lcpAfter);
  };

  for (std::uint32_t r = 0; r < n; ++r) {
    // The top is rank r - 1 here: its common prefix with rank r is lcp[r].
    std::uint32_t h = lcp[r];
    while (top != 0 && sa[stack[top].Rank] > sa[r]) h = settle(r, h);
    const bool onFloor = top == 0;
    ++top;
    stack[top] = {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(onFloor ? 0 : h)};
  }
  while (top != 0) settle(n, 0);
}

}  // namespace vokt
