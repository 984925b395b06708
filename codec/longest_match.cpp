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
  FLength.assign(n, 0);
  FSource.assign(n, 0);
  FStack.clear();
  FStack.reserve(n);
  if (n == 0) return;
  FSorter.Sort(src, n, FSa.data());
  BuildLcpArray(src, n, FSa.data(), FRank.data(), FPlcp.data(), FLcp.data());

  // Settles the entry on top of the stack, whose nearest smaller start after
  // it in rank order is `after` (none when `after` is n), sharing
  // lcpAfter bytes with it. Returns the common prefix of the entry under it
  // with `after`, which the next entry settled needs.
  const auto settle = [this](std::uint32_t after, std::uint32_t lcpAfter) {
    const TEntry top = FStack.back();
    FStack.pop_back();
    const std::uint16_t p = FSa[top.Rank];
    const bool hasBelow = !FStack.empty();
    const bool hasAfter = after < FSa.size();
    std::uint32_t len = 0;
    std::uint16_t from = 0;
    if (hasBelow) {
      len = top.LcpBelow;
      from = FSa[FStack.back().Rank];
    }
    if (hasAfter && (lcpAfter > len || (lcpAfter == len && FSa[after] > from))) {
      len = lcpAfter;
      from = FSa[after];
    }
    if (hasBelow || hasAfter) {
      FLength[p] = static_cast<std::uint16_t>(len);
      FSource[p] = from;
    }
    return std::min<std::uint32_t>(top.LcpBelow, lcpAfter);
  };

  for (std::uint32_t r = 0; r < n; ++r) {
    // Common prefix of the current top of the stack with rank r: the top is
    // always rank r - 1 when this starts.
    std::uint32_t h = FLcp[r];
    while (!FStack.empty() && FSa[FStack.back().Rank] > FSa[r]) h = settle(r, h);
    FStack.push_back({static_cast<std::uint16_t>(r),
                      static_cast<std::uint16_t>(FStack.empty() ? 0 : h)});
  }
  while (!FStack.empty()) settle(n, 0);
}

}  // namespace vokt
