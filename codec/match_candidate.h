// What a match search answers for one input position.
//
// The packed format defines its output by one search: at input position p,
// the longest run of bytes starting at an earlier position n < p that equals
// the bytes starting at p, cut so that it ends within the input (the two runs
// may overlap), and among equally long runs the nearest, i.e. highest, n.
// Any faster search must return exactly that match at every position, or the
// packed bytes change.
#pragma once

#include <cstdint>

namespace vokt {

struct TMatchCandidate {
  std::uint16_t Len = 0;  // 0 to Size - p; below 3 means "no usable match"
  std::uint16_t Pos = 0;  // meaningful only when Len >= 3
};

}  // namespace vokt
