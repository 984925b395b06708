// The map that `quorvane scan --map` draws: each image as a strip, with the
// streams found where they lie and the byte entropy along the image, in one
// SVG file that any browser shows and that needs nothing else.
//
// Entropy is the Shannon entropy of the byte values, 0 to 8 bits per byte,
// over stretches of equal length (columns): packed data and random bytes sit
// near 8, code and text in the middle, padding and zeros near 0, so the
// layout of an image shows at a glance even where no stream was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vokt/scan.hpp"

namespace quorvane {

// Byte entropy over `columns` stretches of an image of `length` bytes, fed
// its bytes in order. Memory does not depend on the length.
class EntropyProfile {
 public:
  EntropyProfile(std::uint64_t length, std::size_t columns);

  // The next `count` bytes of the image.
  void Add(const std::uint8_t* data, std::size_t count);

  // Bits per byte of each stretch fed so far (a last, shorter stretch too).
  std::vector<double> Columns() const;
  // The bytes of each stretch but the last.
  std::uint64_t ColumnBytes() const { return columnBytes_; }

 private:
  void CloseColumn();

  std::uint64_t columnBytes_;
  std::uint64_t inColumn_ = 0;
  std::uint64_t counts_[256] = {};
  std::vector<double> done_;
};

struct MapStrip {
  std::string name;  // as the user typed it
  std::uint64_t length = 0;
  std::vector<vokt::FoundStream> streams;
  std::vector<double> entropy;  // EntropyProfile::Columns
};

// The narrowest a stream's mark is drawn, in pixels of the 1040-pixel-wide
// map: a 400-byte stream of a 64 MiB image would be 0.006 pixels wide.
inline constexpr double kMinMarkWidth = 3;

// The whole SVG document: one strip per image, in order, and a legend.
std::string ScanMapSvg(const std::vector<MapStrip>& strips);

// The legend's entries: each colour the map draws with, and what it means.
std::vector<std::pair<std::string, std::string>> ScanMapLegend();

}  // namespace quorvane
