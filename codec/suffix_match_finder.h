// The match search answered from a suffix array: exact for every input, with
// a cost that is linear in the input apart from one O(log n) tree step per
// position, whatever the bytes are. TMatchFinder falls back to it when its
// hash chains get too long to follow.
#pragma once

#include <cstdint>
#include <vector>

#include "match_candidate.h"

namespace vokt {

class TSuffixMatchFinder {
 public:
  // Indexes Src[0..Size). Memory is linear in Size and is kept for the next
  // Build; failure to get it is std::bad_alloc.
  void Build(const std::uint8_t* Src, std::uint16_t Size);

  // The match at position p < Size of the last Build. Successive calls must
  // ask non-decreasing positions (the same one may come twice): the answer is
  // settled by a sweep over the positions, which only moves forward.
  TMatchCandidate At(std::uint16_t p);

 private:
  // The match length of a rank and the rank run that shares it.
  struct TRun {
    std::uint16_t Len;
    std::uint16_t Lo;
    std::uint16_t Hi;
  };

  std::uint32_t FSize = 0;
  std::uint32_t FSwept = 0;  // positions below this are in the tree
  std::uint32_t FLeaves = 1;
  std::vector<std::int32_t> FSa;
  std::vector<std::int32_t> FRank;
  std::vector<std::int32_t> FLcp;
  std::vector<TRun> FRun;          // by rank
  std::vector<std::uint16_t> FTree;  // latest position + 1 over rank ranges
  std::vector<std::uint16_t> FBelow;
  std::vector<std::uint16_t> FAbove;
  std::vector<std::int32_t> FStack;
};

}  // namespace vokt
