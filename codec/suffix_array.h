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
// library only, and so is what both packers want from them: the longest
// previous factor at every position (TPreviousFactors below). Inputs of the format never pass 65535
// bytes, so positions, ranks and lengths are 16-bit: half the memory traffic of 32-bit arrays, and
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

// The longest previous factor of every position of an input: at p, the
// longest common prefix that the suffix at p shares with any suffix that
// starts before p, i.e. the longest match a copy from an earlier start can
// give, overlapping copies included. How it is found is in suffix_array.cpp.
class TPreviousFactors {
 public:
  // Finds them for every position of src[0..n). src may change after the
  // call. LcpIndex is kept only when withLcpIndex is true (the greedy
  // packer's finder wants it, the optimal parser not). Memory is linear in n
  // (about 14 bytes per input byte, 2 more with the LCP index; kept for the
  // next call); failure to get it is std::bad_alloc.
  void Find(const std::uint8_t* src, std::uint16_t n, bool withLcpIndex);

  // For p < n of the last Find: the length (0 when no earlier byte equals
  // src[p]; never past the end of the input); a start s < p from which that
  // many bytes match; and (when asked for) an index k of the LCP array with Lcp()[k] equal to
  // the length, between the ranks of p and of s (k is above the smaller of
  // the two and at most the larger). Of the two nearest earlier starts in
  // rank order, the one with the longer common prefix is given, the later
  // start when both are as long. Source and LcpIndex are meaningful only when
  // Length(p) > 0.
  std::uint16_t Length(std::uint16_t p) const { return FLength[p]; }
  std::uint16_t Source(std::uint16_t p) const { return FSource[p]; }
  std::uint16_t LcpIndex(std::uint16_t p) const { return FLcpIndex[p]; }

  // The arrays beneath, by rank (Rank by position), as BuildLcpArray fills
  // them.
  const std::uint16_t* Rank() const { return FRank.data(); }
  const std::uint16_t* Lcp() const { return FLcp.data(); }

 private:
  // A rank in the list of the pass, with its neighbours in the list and its
  // link to the left one: the least LCP entry between the two, and its index.
  struct TNode {
    std::uint16_t Prev;
    std::uint16_t Next;
    std::uint16_t Lcp;
    std::uint16_t At;
  };

  TSuffixSorter FSorter;
  std::vector<std::uint16_t> FSa;
  std::vector<std::uint16_t> FRank;
  std::vector<std::uint16_t> FLcp;
  std::vector<TNode> FList;
  std::vector<std::uint16_t> FLength;
  std::vector<std::uint16_t> FSource;  // also BuildLcpArray's scratch
  std::vector<std::uint16_t> FLcpIndex;
};

}  // namespace vokt
