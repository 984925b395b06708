// The longest earlier match at every position: the nearest earlier start on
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
  FBefore.resize(n);
  FAfter.resize(n);
  if (n == 0) return;
  FSorter.Sort(src, n, FSa.data());
  BuildLcpArray(src, n, FSa.data(), FRank.data(), FPlcp.data(), FLcp.data());

  // The ranks as a list in rank order, each with the common prefix it shares
  // with the one before it in the list (lcp[r]) and so with the one after
  // (lcp[after[r]]). kNone ends the list on either side.
  const std::uint16_t* const sa = FSa.data();
  const std::uint16_t* const rank = FRank.data();
  std::uint16_t* const lcp = FLcp.data();
  std::uint16_t* const before = FBefore.data();
  std::uint16_t* const after = FAfter.data();
  for (std::uint32_t r = 0; r < n; ++r) {
    before[r] = static_cast<std::uint16_t>(r == 0 ? kNone : r - 1);
    after[r] = static_cast<std::uint16_t>(r + 1 == n ? kNone : r + 1);
  }

  // From the last position down, each one leaves the list once it has been
  // answered, so its neighbours in the list are the nearest ranks that
  // start earlier.
  for (std::uint32_t p = n; p-- > 0;) {
    const std::uint32_t r = rank[p];
    const std::uint32_t b = before[r];
    const std::uint32_t a = after[r];
    const std::uint32_t withBefore = b == kNone ? 0 : lcp[r];
    const std::uint32_t withAfter = a == kNone ? 0 : lcp[a];
    const std::uint32_t fromBefore = b == kNone ? 0 : sa[b];
    const std::uint32_t fromAfter = a == kNone ? 0 : sa[a];
    const bool takeAfter =
        withAfter > withBefore || (withAfter == withBefore && fromAfter > fromBefore);
    FLength[p] = static_cast<std::uint16_t>(takeAfter ? withAfter : withBefore);
    FSource[p] = static_cast<std::uint16_t>(takeAfter ? fromAfter : fromBefore);
    // Unlink r: its neighbours now share the lesser of the two prefixes.
    if (a != kNone) {
      lcp[a] = static_cast<std::uint16_t>(std::min(withBefore, withAfter));
      before[a] = static_cast<std::uint16_t>(b);
    }
    if (b != kNone) after[b] = static_cast<std::uint16_t>(a);
  }
}

}  // namespace vokt
