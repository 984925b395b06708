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
  // A suffix in the list of the length pass (see the .cpp), by rank: its
  // neighbours in the list, and the link to the left one: the smallest LCP
  // entry between the two, and its index.
  struct TNode {
    std::uint16_t Prev;
    std::uint16_t Next;
    std::uint16_t Lcp;
    std::uint16_t At;
  };
  static constexpr std::size_t kMaxLevels = 5;  // 16-ary tree over 65535 leaves

  void Insert(std::uint32_t rank, std::uint16_t value);
  unsigned Latest(std::uint32_t lo, std::uint32_t hi) const;

  std::uint32_t FSize = 0;
  std::uint32_t FSwept = 0;  // positions below this are in the tree
  TSuffixSorter FSorter;
  // All by rank unless said otherwise; 16-bit, since inputs stay below 64 KiB.
  std::vector<std::uint16_t> FSa;
  std::vector<std::uint16_t> FRank;  // by position
  std::vector<std::uint16_t> FLcp;
  std::vector<std::uint16_t> FLen;    // by position: the match length
  std::vector<std::uint16_t> FAt;     // by position: an LCP index holding that length
  std::vector<std::uint16_t> FBelow;  // per LCP index: nearest smaller entry to the left
  std::vector<std::uint16_t> FAbove;  // ... and to the right
  std::vector<TNode> FList;
  std::vector<std::uint16_t> FIndexStack;
  // Latest position + 1 inserted per rank range, 16 ranks per node a level up.
  std::vector<std::uint16_t> FTree;
  std::size_t FLevelAt[kMaxLevels] = {};
  std::size_t FLevels = 0;
};

}  // namespace vokt
