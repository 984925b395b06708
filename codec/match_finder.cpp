// Straightforward search: every earlier position, longest wins, nearest among
// equals. Quadratic; good enough until an index takes its place.
#include "match_finder.h"

namespace vokt {

void TMatchFinder::Build(const std::uint8_t* Src, std::uint16_t Size) {
  FBest.assign(Size, TMatchCandidate{});
  for (std::uint32_t p = 1; p < Size; ++p) {
    const std::uint32_t room = Size - p;
    TMatchCandidate best;
    for (std::uint32_t n = p; n-- > 0;) {
      std::uint32_t k = 0;
      while (k < room && Src[n + k] == Src[p + k]) ++k;
      if (k > best.Len) {
        best.Len = static_cast<std::uint16_t>(k);
        best.Pos = static_cast<std::uint16_t>(n);
        if (k == room) break;
      }
    }
    FBest[p] = best;
  }
}

}  // namespace vokt
