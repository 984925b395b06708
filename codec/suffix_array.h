// Suffix array and LCP array of a byte string.
//
// The suffix array of s[0..n) lists the start positions of all n suffixes in
// lexicographic order (a suffix that is a prefix of another sorts first). The
// LCP array gives, for each rank i >= 1, the length of the longest common
// prefix of the suffixes at ranks i - 1 and i; entry 0 is 0. Together they let
// the match finder see, for any suffix, every other suffix that shares a given
// prefix with it as one contiguous range of ranks.
//
// Both are built in linear time (see suffix_array.cpp) with the standard
// library only.
#pragma once

#include <cstdint>
#include <vector>

namespace vokt {

// Sorts the suffixes of s[0..n): sa receives the n start positions in order.
void BuildSuffixArray(const std::uint8_t* s, std::int32_t n, std::vector<std::int32_t>& sa);

// Fills lcp[0..n) for the suffix array sa of s[0..n); rank is filled with the
// inverse of sa on the way (rank[sa[i]] == i).
void BuildLcpArray(const std::uint8_t* s, const std::vector<std::int32_t>& sa,
                   std::vector<std::int32_t>& rank, std::vector<std::int32_t>& lcp);

}  // namespace vokt
