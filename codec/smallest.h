// The smallest mode's packer: the shortest stream the format allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/optimal_parser.h"
#include "vokt/codec.hpp"

namespace vokt::detail {

// Packs src[0..size) (1 to 65535 bytes) into the shortest stream that
// decodes back to it, at dst[0..dst_cap). Status as Codec::Pack gives it;
// `consumed` is left 0 for the caller to set. Nothing of dst is written
// unless the whole stream fits in it. The working memory (linear in the
// input, a few MiB for 64 KiB) is kept for the next call.
class TSmallestPacker {
 public:
  Result Pack(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::size_t dst_cap);

 private:
  TOptimalParser FParser;
};

}  // namespace vokt::detail
