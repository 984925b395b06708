// The match search answered from a suffix array: exact for every input, with
// a cost that is linear in the input apart from a few tree steps per
// position, whatever the bytes are. TMatchFinder falls back to it when its
// hash chains get too long to follow.
#pragma once

#include <cstdint>
#include <vector>

#include "match_candidate.h"
#include "suffix_array.h"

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
  static constexpr std::size_t kMaxLevels = 5;  // 16-ary tree over 65535 leaves

  void Insert(std::uint32_t rank, std::uint16_t value);
  unsigned Latest(std::uint32_t lo, std::uint32_t hi) const;

  std::uint32_t FSize = 0;
  std::uint32_t FSwept = 0;  // positions below this are in the tree
  // The length at every position, and an LCP index that holds it.
  TPreviousFactors FFactors;
  // 16-bit, since inputs stay below 64 KiB.
  std::vector<std::uint16_t> FBelow;  // per LCP index: nearest smaller entry to the left
  std::vector<std::uint16_t> FAbove;  // ... and to the right
  std::vector<std::uint16_t> FIndexStack;
  // Latest position + 1 inserted per rank range, 16 ranks per node a level up.
  std::vector<std::uint16_t> FTree;
  std::size_t FLevelAt[kMaxLevels] = {};
  std::size_t FLevels = 0;
};

}  // namespace vokt
