// The match search of the encoder, answered for every input position at once.
//
// The packed format defines its output by one search: at input position p,
// the longest run of bytes starting at an earlier position n < p that equals
// the bytes starting at p, cut so that it ends within the input (the two runs
// may overlap), and among equally long runs the nearest, i.e. highest, n.
// Any faster search must return exactly that match at every position, or the
// packed bytes change.
#pragma once

#include <cstdint>
#include <vector>

namespace vokt {

struct TMatchCandidate {
  std::uint16_t Len = 0;  // 0 to Size - p; below 3 means "no usable match"
  std::uint16_t Pos = 0;  // meaningful only when Len >= 3
};

class TMatchFinder {
 public:
  // Indexes Src[0..Size) and settles the match of every position. Memory is
  // linear in Size; failure to get it is std::bad_alloc.
  void Build(const std::uint8_t* Src, std::uint16_t Size);

  // The match at position p (p < Size of the last Build).
  TMatchCandidate At(std::uint16_t p) const { return FBest[p]; }

 private:
  std::vector<TMatchCandidate> FBest;
};

}  // namespace vokt
