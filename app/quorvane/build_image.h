// Making the new image of a build in memory, and proving it right before it
// is written.
//
// AssembleImage starts from a copy of the base and changes only what the
// manifest gives the build: each free range that has a fill gets it, each
// room gets the manifest's fill, then every stream is written where the
// placement put it and every pointer is set to its stream's new address;
// last, the header checksum the manifest names is fixed.
// VerifyImage then reads the result as a stranger would: every stream must
// decode, from its place and within the bytes it was given, to its input;
// every moved stream must start on its boundary; every pointer must hold
// its stream's address; the header checksum must hold; and no byte outside
// the rooms, the free ranges, the pointers and the checksums may differ
// from the base. The
// build writes nothing unless it passes, and afterwards reads the written
// file back and compares it with this image byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/manifest.h"
#include "quorvane/placement.h"
#include "vokt/codec.hpp"

namespace quorvane {

struct BuiltStream {
  std::vector<std::uint8_t> plain;   // the input
  std::vector<std::uint8_t> stream;  // its packed stream
  std::size_t needed = 0;            // the bytes of it that decoding reads
  vokt::PackMode mode = vokt::PackMode::Greedy;
  bool from_cache = false;
  // From a cache entry a build verified: VerifyImage compares the bytes
  // placed with `stream` instead of decoding them.
  bool verified = false;
  std::uint64_t at = 0;  // where it goes
};

// Whether the stream stays at its offset, in its room.
bool Stays(const ManifestStream& s, const BuiltStream& b);
// The bytes of the stream the image gets: all of them, but in its own room
// without the final one when only that does not fit (it holds only the
// trailing bit no decoder reads).
std::size_t WrittenLength(const ManifestStream& s, const BuiltStream& b);

// The boundary a moved stream starts on: its own align, else the manifest's.
std::uint64_t AlignOf(const Manifest& manifest, const ManifestStream& s);

// Places the manifest's streams (placement.h): those placed get their new
// offset in `at`; the result says which found no place, and the free space
// left. A stream goes only where all of its pointers reach.
PlacementResult PlaceBuild(const Manifest& manifest, std::vector<BuiltStream>& built);

// The new image. `built` is in the manifest's order, each with its place.
std::vector<std::uint8_t> AssembleImage(const Manifest& manifest,
                                        const std::vector<std::uint8_t>& base,
                                        const std::vector<BuiltStream>& built);

// What is wrong with the image, one message each; empty when it is right.
// The streams are decoded on up to `threads` threads; a stream marked
// verified is not decoded: the image must hold the bytes of it that
// decoding reads, within the bytes it was given, which decode as they did
// when it was verified.
std::vector<std::string> VerifyImage(const Manifest& manifest,
                                     const std::vector<std::uint8_t>& base,
                                     const std::vector<std::uint8_t>& image,
                                     const std::vector<BuiltStream>& built, unsigned threads = 1);

}  // namespace quorvane
