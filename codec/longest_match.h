// The longest earlier match at every position of an input, for the optimal
// parser.
//
// At position p, a match may copy from any earlier start s < p, and copying
// one byte at a time lets it run into the bytes it is writing, so the match
// from s is as long as the common prefix of the suffixes at s and at p. The
// longest one is therefore the longest common prefix p shares with any
// suffix that starts before it.
//
// In the suffix array, the common prefix of two suffixes is the least LCP
// entry between their ranks, so it can only shrink with the distance in rank.
// Of all earlier suffixes, the best one is thus the nearest earlier start on
// either side of p's rank. Both are found for all positions at once by
// keeping the ranks in a list in rank order, each with its common prefix
// with the next, and going through the positions from the last down: when p
// is reached, the list holds exactly the starts up to p, so its neighbours
// there are the two nearest earlier starts. Then p leaves the list, and its
// two neighbours, now next to each other, share the lesser of their two
// prefixes with it. The pass is linear, like the suffix and LCP arrays
// beneath it, and has no branch that depends on the bytes.
//
// Which earlier start is given: the one of those two neighbours with the
// longer common prefix, the later start when both are as long. The parser
// needs only the length (every start that reaches that far gives the same
// cost), and this choice is a fixed function of the input.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/suffix_array.h"

namespace vokt {

class TLongestMatches {
 public:
  // Finds the longest earlier match at every position of src[0..n). src may
  // change after the call. Memory is linear in n (about 16 bytes per input
  // byte, kept for the next call); failure to get it is std::bad_alloc.
  void Find(const std::uint8_t* src, std::uint16_t n);

  // For p < n of the last Find: the length of the longest earlier match at p
  // (0 when no earlier byte equals src[p]; never past the end of the input),
  // and a start s < p from which that many bytes match. Source(p) is
  // meaningful only when Length(p) > 0.
  std::uint16_t Length(std::uint16_t p) const { return FLength[p]; }
  std::uint16_t Source(std::uint16_t p) const { return FSource[p]; }

 private:
  static constexpr std::uint16_t kNone = 0xFFFF;  // no rank: inputs have at most 65535

  TSuffixSorter FSorter;
  std::vector<std::uint16_t> FSa;
  std::vector<std::uint16_t> FRank;
  std::vector<std::uint16_t> FPlcp;
  std::vector<std::uint16_t> FLcp;
  std::vector<std::uint16_t> FBefore;  // by rank: the list's neighbours
  std::vector<std::uint16_t> FAfter;
  std::vector<std::uint16_t> FLength;
  std::vector<std::uint16_t> FSource;
};

}  // namespace vokt
