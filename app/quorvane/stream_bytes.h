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

// A stream's size as every report states it: the bytes decoding reads,
// then, when the stream as written is one byte longer, that length too:
// "378 bytes", "611 bytes (612 with the final byte that holds only the
// trailing bit)". `read` is ReadLength's count, `written` the stream's
// length (equal when that byte is absent or unknown).
std::string StreamSizeText(std::size_t read, std::size_t written);

const char* ModeName(vokt::PackMode mode);

}  // namespace quorvane
