// Suffix sorting by induced sorting (SA-IS), and the LCP array by Kasai's
// method.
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
// Kasai's method.
//
// Going through the suffixes in text order, if suffix p shares h bytes with
// its predecessor in the suffix array, suffix p + 1 shares at least h - 1 with
// its own predecessor (drop the first byte of both). So the common length is
// carried from one suffix to the next, minus one, and only extended by
// comparing; the total comparing is at most 2n.
#include "suffix_array.h"

#include <algorithm>

namespace vokt {

namespace {

// Suffix array of s[0..n), whose values lie in [0, k), into sa[0..n).
template <class Char>
void SortSuffixes(const Char* s, std::int32_t n, std::int32_t k, std::int32_t* sa) {
  if (n <= 0) return;
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  const auto N = static_cast<std::size_t>(n);
  const auto at = [s](std::int32_t i) { return static_cast<std::size_t>(s[i]); };

  std::vector<std::uint8_t> isS(N, 0);
  for (std::int32_t i = n - 2; i >= 0; --i) {
    isS[static_cast<std::size_t>(i)] =
        (s[i] < s[i + 1] || (s[i] == s[i + 1] && isS[static_cast<std::size_t>(i) + 1] != 0)) ? 1
                                                                                             : 0;
  }
  const auto isLms = [&isS](std::int32_t i) {
    return i > 0 && isS[static_cast<std::size_t>(i)] != 0 &&
           isS[static_cast<std::size_t>(i) - 1] == 0;
  };

  // Bucket b holds the suffixes starting with value b: [start[b], start[b+1]).
  std::vector<std::int32_t> start(static_cast<std::size_t>(k) + 1, 0);
  for (std::int32_t i = 0; i < n; ++i) ++start[at(i) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<std::int32_t> cursor(static_cast<std::size_t>(k));

  // Induces the whole order from the LMS suffixes given in the order they are
  // to keep within each bucket.
  const auto induce = [&](const std::vector<std::int32_t>& lms) {
    std::fill(sa, sa + n, -1);
    for (std::size_t b = 0; b < cursor.size(); ++b) cursor[b] = start[b + 1];
    for (std::size_t j = lms.size(); j-- > 0;) sa[--cursor[at(lms[j])]] = lms[j];

    for (std::size_t b = 0; b < cursor.size(); ++b) cursor[b] = start[b];
    sa[cursor[at(n - 1)]++] = n - 1;  // right behind the virtual end marker
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t v = sa[i] - 1;
      if (v >= 0 && isS[static_cast<std::size_t>(v)] == 0) sa[cursor[at(v)]++] = v;
    }

    for (std::size_t b = 0; b < cursor.size(); ++b) cursor[b] = start[b + 1];
    for (std::int32_t i = n - 1; i >= 0; --i) {
      const std::int32_t v = sa[i] - 1;
      if (v >= 0 && isS[static_cast<std::size_t>(v)] != 0) sa[--cursor[at(v)]] = v;
    }
  };

  std::vector<std::int32_t> lms;
  lms.reserve(N / 2 + 1);
  for (std::int32_t i = 1; i < n; ++i) {
    if (isLms(i)) lms.push_back(i);
  }
  induce(lms);
  if (lms.empty()) return;  // no S-type suffix at all: one pass settled it

  // The end of each LMS substring: the next LMS position, or n for the last
  // one, whose substring takes in the end marker and so equals no other.
  std::vector<std::int32_t> name(N, -1);  // first: end of substring; then: name
  for (std::size_t j = 0; j < lms.size(); ++j) {
    name[static_cast<std::size_t>(lms[j])] = j + 1 < lms.size() ? lms[j + 1] : n;
  }
  const auto sameSubstring = [&](std::int32_t a, std::int32_t b, std::int32_t endA,
                                 std::int32_t endB) {
    if (endA == n || endB == n || endA - a != endB - b) return false;
    for (std::int32_t i = 0; i <= endA - a; ++i) {
      if (s[a + i] != s[b + i]) return false;
    }
    return true;  // equal bytes up to the closing LMS byte imply equal types
  };

  std::vector<std::int32_t> sorted;
  sorted.reserve(lms.size());
  for (std::int32_t i = 0; i < n; ++i) {
    if (isLms(sa[i])) sorted.push_back(sa[i]);
  }
  std::int32_t names = 0;
  std::int32_t prev = -1;
  std::int32_t prevEnd = -1;
  for (const std::int32_t v : sorted) {
    const std::int32_t end = name[static_cast<std::size_t>(v)];
    if (prev < 0 || !sameSubstring(prev, v, prevEnd, end)) ++names;
    name[static_cast<std::size_t>(v)] = names - 1;
    prev = v;
    prevEnd = end;
  }

  const auto m = static_cast<std::int32_t>(lms.size());
  if (names < m) {
    std::vector<std::int32_t> reduced(lms.size());
    for (std::size_t j = 0; j < lms.size(); ++j) {
      reduced[j] = name[static_cast<std::size_t>(lms[j])];
    }
    std::vector<std::int32_t> order(lms.size());
    SortSuffixes(reduced.data(), m, names, order.data());
    for (std::size_t j = 0; j < lms.size(); ++j) sorted[j] = lms[static_cast<std::size_t>(order[j])];
  } else {
    for (const std::int32_t v : lms) {
      sorted[static_cast<std::size_t>(name[static_cast<std::size_t>(v)])] = v;
    }
  }
  induce(sorted);
}

}  // namespace

void BuildSuffixArray(const std::uint8_t* s, std::int32_t n, std::vector<std::int32_t>& sa) {
  sa.resize(static_cast<std::size_t>(std::max(n, 0)));
  SortSuffixes(s, n, 256, sa.data());
}

void BuildLcpArray(const std::uint8_t* s, const std::vector<std::int32_t>& sa,
                   std::vector<std::int32_t>& rank, std::vector<std::int32_t>& lcp) {
  const auto n = static_cast<std::int32_t>(sa.size());
  rank.resize(sa.size());
  lcp.assign(sa.size(), 0);
  for (std::int32_t i = 0; i < n; ++i) rank[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])] = i;
  std::int32_t h = 0;
  for (std::int32_t p = 0; p < n; ++p) {
    const std::int32_t r = rank[static_cast<std::size_t>(p)];
    if (r == 0) {
      h = 0;
      continue;
    }
    const std::int32_t q = sa[static_cast<std::size_t>(r) - 1];
    const std::int32_t room = n - std::max(p, q);
    while (h < room && s[p + h] == s[q + h]) ++h;
    lcp[static_cast<std::size_t>(r)] = h;
    if (h > 0) --h;
  }
}

}  // namespace vokt
