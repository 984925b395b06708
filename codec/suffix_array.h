// Suffix array and LCP array of a byte string of at most 65535 bytes.
//
// The suffix array of s[0..n) lists the start positions of all n suffixes in
// lexicographic order (a suffix that is a prefix of another sorts first). The
// LCP array gives, for each rank i >= 1, the length of the longest common
// prefix of the suffixes at ranks i - 1 and i; entry 0 is 0. Together they let
// the match finder see, for any suffix, every other suffix that shares a given
// prefix with it as one contiguous range of ranks.
//
// Both are built in linear time (see suffix_array.cpp) with the standard
// library only. Inputs of the format never pass 65535 bytes, so positions,
// ranks and lengths are 16-bit: half the memory traffic of 32-bit arrays, and
// all arrays of a 64 KiB input stay in the second-level cache.
#pragma once

#include <cstdint>
#include <vector>

namespace vokt {

class TSuffixSorter {
 public:
  // Sorts the suffixes of s[0..n): sa[0..n) receives the start positions in
  // order. Scratch memory is linear in n and is kept for the next call;
  // failure to get it is std::bad_alloc.
  void Sort(const std::uint8_t* s, std::uint16_t n, std::uint16_t* sa);

 private:
  // Scratch of one recursion level: suffix types, the LMS positions in text
  // order, and bucket bounds.
  struct TLevel {
    std::vector<std::uint8_t> Type;
    std::vector<std::uint16_t> Lms;
    std::vector<std::uint32_t> Head;
    std::vector<std::uint32_t> Cursor;
  };

  template <class Char>
  void SortLevel(const Char* s, std::uint32_t n, std::uint32_t k, std::uint16_t* sa,
                 std::size_t depth);

  std::vector<TLevel> FLevels;
};

// Fills rank (the inverse of sa) and lcp[0..n) for the suffix array sa of
// s[0..n); plcp is scratch of n entries.
void BuildLcpArray(const std::uint8_t* s, std::uint16_t n, const std::uint16_t* sa,
                   std::uint16_t* rank, std::uint16_t* plcp, std::uint16_t* lcp);

}  // namespace vokt
