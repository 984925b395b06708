// Scanning an image file of any size with memory that does not grow with it.
//
// The file is read in pieces into one buffer. Neighbouring pieces share
// vokt::kScanOverlap bytes (the longest stream, less one), so every offset is
// judged once, in a piece that holds every byte a stream starting there can
// have; the shared bytes are moved to the front of the buffer, not read again.
// The byte entropy for the map is taken on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vokt/scan.hpp"

namespace quorvane {

struct ImageScan {
  std::uint64_t length = 0;
  std::vector<vokt::FoundStream> streams;  // resolved, in offset order
  std::vector<double> entropy;             // bits per byte, kMapColumns stretches
};

inline constexpr std::size_t kMapColumns = 480;

// Offsets judged in one piece; the buffer holds this many bytes and the
// overlap.
inline constexpr std::size_t kScanPiece = 8u << 20;

// Scans the file. `progress` is called after each piece with the bytes
// judged so far and the file's length. JobError naming the file when it
// cannot be opened or read, or when memory runs out.
ImageScan ScanImageFile(const std::string& path, const vokt::ScanOptions& options,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress);

}  // namespace quorvane
