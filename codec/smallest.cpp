// Smallest mode. Until the optimal parser is in, the greedy stream stands in
// for it: always a valid stream, never the shortest.
#include "smallest.h"

namespace vokt::detail {

Result PackSmallest(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                    std::size_t dst_cap) {
  Codec greedy;
  return greedy.Pack(src, size, dst, dst_cap, PackMode::Greedy);
}

}  // namespace vokt::detail
