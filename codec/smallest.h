// The smallest mode's packer: the shortest stream the format allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vokt/codec.hpp"

namespace vokt::detail {

// Packs src[0..size) (1 to 65535 bytes) into the shortest stream that
// decodes back to it, at dst[0..dst_cap). Status as Codec::Pack gives it.
Result PackSmallest(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                    std::size_t dst_cap);

}  // namespace vokt::detail
