// A packed stream's bytes in memory: the stream at the start of some bytes,
// decoded; bytes packed with a mode; the facts about a stream that reports
// give. No files here: the bytes come from the input layer (inputs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vokt/codec.hpp"

namespace quorvane {

using Bytes = std::vector<std::uint8_t>;

// The stream at the start of `at`, decoded; JobError, naming image and
// offset, unless it decodes cleanly: no bytes past what was read, an end,
// and exactly the unpacked size its header announces.
struct DecodedStream {
  Bytes plain;
  std::size_t consumed = 0;
};
DecodedStream DecodeAt(const Bytes& at, const std::string& image, std::uint64_t offset);

// Packs with the mode; JobError naming the input on failure.
Bytes PackBytes(vokt::Codec& codec, const Bytes& plain, vokt::PackMode mode,
                const std::string& input);
// The bytes of a stream that decoding reads: its length, or one less when
// its last byte holds only the trailing bit no decoder reads.
std::size_t ReadLength(const Bytes& stream);

const char* ModeName(vokt::PackMode mode);

}  // namespace quorvane
