// The scan job: every packed stream in each image, where it lies and how sure
// the find is. Every offset is tried (vokt/scan.hpp tells the rules a real
// stream keeps and chance breaks), over threads, with the same list whatever
// their number. Each stream has its offset, packed and unpacked sizes, which
// packer writes it again byte for byte (classic, smallest or neither), and a
// confidence: high when a packer writes it again, medium for a stream of 16
// tokens or more that only keeps the rules, low for a shorter one.
//
// Extracting unpacks each stream into a folder, named as vokt names its
// outputs ("game.bin" at 2000 gives "game.2000.bin"); images of the same file
// name in one run each get a folder of their own there, after the folder
// they were named in, and no file is written twice in a run, so no image's
// stream replaces another's. The map draws the images as strips in one SVG
// file. An image that cannot be read is noted and the others are still
// scanned; the report then asks for exit status 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/header_checksum.h"
#include "quorvane/image_scan.h"
#include "quorvane/outcome.h"
#include "quorvane/scan_map.h"
#include "vokt/scan.hpp"

namespace quorvane {

struct ScanRequest {
  std::vector<std::string> images;
  vokt::ScanOptions options;  // the least unpacked size, threads (0: one per processor)
  vokt::ConfidenceLevel least = vokt::ConfidenceLevel::Low;  // finds below are left out
  bool by_confidence = false;                                // surest first, else by offset
  std::string extract;  // the folder to unpack the streams into; empty: none
  std::string map;      // the SVG file to draw; empty: none
  // Only the streams that start in this stretch are listed, and the map
  // shows only it; none: the whole image.
  std::optional<MapSpan> range;
  // The stretch the map draws zoomed in under each strip; none: a band for
  // each dense cluster of streams (scan_map.h).
  std::optional<MapSpan> map_range;
  bool force = false;  // overwrite existing outputs
};

struct ScannedImage {
  std::string image;
  ImageScan scan;                      // the finds kept, in the order to list them
  std::vector<std::string> extracted;  // a file a stream ("" for one cut short); empty: none
  std::string extracted_into;          // the folder they went to
  // Each find's length with the final byte that holds only the trailing
  // bit, where the image holds one that its packer wrote; else its
  // packed_size.
  std::vector<std::size_t> written;
  // The image's own header (cartridge families), when it shows one.
  std::optional<vokt::engine::HeaderState> header;
  // The stretch listed (--range, cut at the image's end); none: all of it.
  std::optional<MapSpan> range;
};

struct ScanResult {
  std::vector<ScannedImage> images;  // every image that could be read, in order
  std::vector<std::string> failed;   // images that could not be read or extracted
  bool map_written = false;
};

// Called while an image is scanned with the bytes judged so far and its
// length, for a progress bar.
using ScanProgress =
    std::function<void(const std::string& image, std::uint64_t done, std::uint64_t total)>;

// Scans every image. Failures of one image go to `notes` and `failed`;
// JobError only when the map may not or cannot be written.
ScanResult ScanImages(const ScanRequest& request, Notes& notes, const ScanProgress& progress);
Outcome ScanReport(const ScanRequest& request, const ScanResult& result);

}  // namespace quorvane
