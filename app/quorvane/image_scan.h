// Scanning an image file of any size with memory that does not grow with it.
//
// The file is read in pieces and fed to the library's scanner (vokt.h),
// which keeps the bytes shared by neighbouring pieces itself. The byte
// entropy for the map is taken on the way.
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
  std::vector<double> entropy;  // bits per byte, kMapColumns stretches (of the stretch asked)
};

inline constexpr std::size_t kMapColumns = 480;

// Bytes read from the file at a time.
inline constexpr std::size_t kReadPiece = 4u << 20;

// Scans the file. `progress` is called after each piece read with the bytes
// judged so far and the file's length. JobError naming the file when it
// cannot be opened or read, or when memory runs out.
// The entropy is taken over the bytes from `entropyFrom` to `entropyTo`
// (exclusive; past the end: to the end) alone, the stretch a map shows.
ImageScan ScanImageFile(const std::string& path, const vokt::ScanOptions& options,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                        std::uint64_t entropyFrom = 0, std::uint64_t entropyTo = UINT64_MAX);

}  // namespace quorvane
