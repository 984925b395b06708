// The build job (see build_job.cpp for its stages) and its report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/build_image.h"
#include "quorvane/manifest.h"
#include "quorvane/outcome.h"

namespace quorvane {

struct BuildRequest {
  std::string manifest;  // a file: the manifest's paths are relative to it
  unsigned threads = 1;  // streams packed at once
  bool dry_run = false;  // pack, place and report; write nothing
  bool json = false;     // the report goes out as JSON (nothing else may use standard output)
  std::string depfile;   // empty: none; "-": the rule on standard output
  std::string cache;     // empty: quorvane-cache beside the output
  bool no_cache = false;
  bool allow_outside = false;  // the manifest's outputs may lie outside its folder
};

struct BuildResult {
  Manifest manifest;
  // The manifest's problems, each with its line: nothing else was done.
  std::vector<Problem> problems;
  std::vector<BuiltStream> built;  // one a stream of the manifest
  // Streams that fit neither their room nor the free space: nothing was
  // written. For each, the size the smallest mode gives a greedy stream.
  std::vector<std::size_t> unplaced;
  std::vector<std::optional<std::size_t>> smallest;
  // For each, whether it would fit the free space left without the padding
  // its alignment asks for.
  std::vector<bool> fits_unaligned;
  std::uint64_t free_left = 0, largest_left = 0;
  std::size_t patch_size = 0;
  // The header of the new image whose checksums the build fixed; none
  // when the manifest names no checksum.
  std::optional<vokt::engine::HeaderState> header;
};

// Runs the build. UsageError for a request that makes no sense or a file plan
// that is refused; JobError when an input cannot be packed, the image fails
// its check, or an output cannot be written (nothing changed then, unless the
// message says what did). The manifest's problems and the streams that fit
// nowhere are results, not errors: the report says them.
BuildResult Build(const BuildRequest& request, Notes& notes);

// The report: the table and the summary line (or JSON); the manifest's
// problems with exit status 2; the streams that fit nowhere with status 1.
Outcome BuildReport(const BuildRequest& request, const BuildResult& result);

}  // namespace quorvane
