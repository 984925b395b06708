// The init job: a starter build manifest for an image (starter_manifest.h).
// It scans the image for streams (the scan's list, down to the confidence
// asked for), proves which of them a packer writes again byte for byte by
// packing each one again, searches the image for pointers to them (the
// engine's pointer search, with the readings the image's size makes likely
// and the caller's bases) and for runs of one byte value, and writes the
// manifest; with an unpack folder, also each listed stream's unpacked bytes
// under the name the manifest gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/outcome.h"
#include "quorvane/starter_manifest.h"
#include "vokt/scan.hpp"

namespace quorvane {

struct InitRequest {
  std::string image;
  std::string manifest;       // empty: IMAGE with the extension .toml; "-": standard output
  std::string unpack;         // the folder the streams are unpacked into; empty: none
  vokt::ScanOptions options;  // the least unpacked size, threads (0: one per processor)
  vokt::ConfidenceLevel least = vokt::ConfidenceLevel::High;
  std::vector<std::uint64_t> bases;  // bases tried besides the likely ones
  std::uint64_t min_free = 256;      // the shortest run of one byte listed as free
  bool force = false;
};

struct InitResult {
  std::string manifest;  // where it went
  StarterManifestParts parts;
  std::size_t unpacked = 0;  // files written into the unpack folder
};

// Runs the job. UsageError for a file plan that is refused; JobError when the
// image cannot be read or an output cannot be written.
InitResult Init(const InitRequest& request, Notes& notes);
Outcome InitReport(const InitRequest& request, const InitResult& result);

}  // namespace quorvane
