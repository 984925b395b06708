// Patches as quorvane's commands read and write them: the format a patch
// file is to have, the library's refusals as job errors, and the patch of one
// insert (the image before and after a change of one span).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vokt/patch.hpp"

namespace quorvane {

// The format of a patch to write: `format_option` ("ips", "bps", or empty
// for the extension of `path`). UsageError when neither says.
vokt::patch::Format PatchFormatFor(const std::string& path, const std::string& format_option);

// Reads `length` bytes at a position of the image as the job holds it.
using ImageReadAt = std::function<bool(std::uint64_t at, std::uint8_t* buffer, std::size_t n)>;

// One insert's change: the bytes at offset were old_span and are new_span.
struct SpanChange {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> old_span;
  std::vector<std::uint8_t> new_span;
};

// Writes to `patch_path` (through the no-loss layer; "-" is standard
// output) the patch that turns the image with old_span into the image with
// new_span. read_image reads the image of `length` bytes; shows_new says
// which of the two it holds now. The whole image is held in memory twice
// while the patch is made. JobError naming the patch when it cannot be made
// (an IPS change past 16 MiB) or written.
void WriteChangePatch(const std::string& patch_path, bool force, const ImageReadAt& read_image,
                      std::uint64_t length, bool shows_new, const SpanChange& change);

}  // namespace quorvane
