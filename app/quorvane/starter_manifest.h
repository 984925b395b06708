// The starter manifest `quorvane init` writes: the streams a scan found, the
// pointers the engine's pointer search found to them (engine/
// pointer_search.h), and the free space the image proves, as a build
// manifest (manifest.h) that builds unchanged to the image it came from.
//
// Only what the build writes again byte for byte is live: a stream one of
// the packers writes again exactly (the classic one in the default mode,
// the smallest one with `mode = "smallest"`), its kept pointers (which hold
// its address already, so setting them changes nothing). Everything the
// user must judge first is there as comments: the doubtful pointer matches,
// the streams no packer writes again, and the free ranges, runs of one byte
// value that a game may still read (a table of zeros looks the same).
//
// File-free: the caller hands over the image's bytes and what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/pointer_search.h"
#include "vokt/scan.hpp"

namespace quorvane {

struct FillRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  std::uint8_t fill = 0;
};

// The runs of one byte value of at least `least` bytes that touch none of
// `busy` (each [start, end), in any order), in offset order; a run a busy
// piece cuts keeps the parts outside it that are still long enough.
std::vector<FillRun> FindFillRuns(std::span<const std::uint8_t> image,
                                  std::vector<std::pair<std::uint64_t, std::uint64_t>> busy,
                                  std::uint64_t least);

struct StarterStream {
  vokt::FoundStream found;
  std::string input;  // the manifest's `input`: where its unpacked bytes go
  // A packer writes the stream again byte for byte (the smallest one when
  // `smallest`), taking `room` bytes: the stream's bytes as the packer
  // writes them, which may be one more than decoding reads. The manifest
  // leaves the room to the build (the bytes decoding reads): a stream that
  // fits it but for a final byte holding only the trailing bit is written
  // without that byte, which is already there.
  bool rebuilds = false;
  bool smallest = false;
  std::uint64_t room = 0;
};

struct StarterManifestParts {
  std::string image;  // the image's name as the user gave it, for the heading
  std::uint64_t image_size = 0;
  std::string base;  // the manifest's `base` and `output`, as written
  std::string output;
  std::vector<StarterStream> streams;  // in offset order
  vokt::engine::PointerSearch search;  // its stream indices are into `streams`
  std::vector<FillRun> free;
  bool inputs_written = false;  // the inputs are there (--unpack) or not yet
  std::string unpack_hint;      // how to make them, when not
};

// "12 pointers (10 in 2 tables, 2 lone)", or "0 pointers".
std::string PointerCounts(const vokt::engine::PointerSearch& search);

// The manifest's text.
std::string StarterManifestText(const StarterManifestParts& parts);

// A TOML basic string holding `text`.
std::string TomlString(const std::string& text);

}  // namespace quorvane
