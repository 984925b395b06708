// The map that `quorvane scan --map` draws: each image as a strip, with the
// streams found where they lie and the byte entropy along the image, in one
// SVG file that any browser shows and that needs nothing else.
//
// Entropy is the Shannon entropy of the byte values, 0 to 8 bits per byte,
// over stretches of equal length (columns): packed data and random bytes sit
// near 8, code and text in the middle, padding and zeros near 0, so the
// layout of an image shows at a glance even where no stream was found.
//
// Under a strip, a band for each dense cluster of streams draws that
// stretch of the image zoomed in, so that 24 streams within 20 pixels of
// the whole image's strip can be told apart; each band is a group of class
// "zoom" whose data-start and data-end say its stretch, and the cluster's
// place on the strip is outlined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A stretch of an image, `end` exclusive.
struct MapSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct MapStrip {
  std::string name;          // as the user typed it
  std::uint64_t length = 0;  // the image's
  // The stretch of the image the strip shows (scan --range); none: all of it.
  std::optional<MapSpan> shown;
  std::vector<vokt::FoundStream> streams;  // those in the stretch shown
  std::vector<double> entropy;             // EntropyProfile::Columns of the stretch shown
  // The stretches to draw zoomed under the strip (scan --map-range); none:
  // one for each dense cluster of streams (ZoomBands).
  std::optional<MapSpan> zoom;
};

// The stretches a strip is drawn zoomed in, by offset. A cluster is a run of
// streams each of which starts less than kMinMarkWidth + 1 pixels after the
// one before, so that their marks hide each other; each cluster of two
// streams or more gets a band of its own (the kMaxZoomBands with the most
// streams, when there are more), from its first stream's start to its last
// one's end with a margin of a tenth of that on either side, kept inside
// the stretch shown. With `zoom`, the one band is that stretch.
inline constexpr std::size_t kMaxZoomBands = 6;
std::vector<MapSpan> ZoomBands(const MapStrip& strip);

// The narrowest a stream's mark is drawn, in pixels of the 1040-pixel-wide
// map: a 400-byte stream of a 64 MiB image would be 0.006 pixels wide.
inline constexpr double kMinMarkWidth = 3;

// The whole SVG document: one strip per image, in order, and a legend.
std::string ScanMapSvg(const std::vector<MapStrip>& strips);

// The legend's entries: each colour the map draws with, and what it means.
std::vector<std::pair<std::string, std::string>> ScanMapLegend();

}  // namespace quorvane
