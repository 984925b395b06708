// The map of quorvane scan --map, read back from its SVG text: on an image of
// 64 MiB every stream still shows, its colour tells its confidence to every
// viewer (colour-blind ones too) and the legend names it, and the labels read
// as English.
#include "quorvane/scan_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace {

struct Mark {
  double x = 0, y = 0, width = 0, height = 0;
  std::string fill;
};

std::vector<Mark> Rects(const std::string& svg, const std::string& cls) {
  std::vector<Mark> marks;
  const std::regex rect("<rect " + cls +
                        "x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" "
                        "height=\"([0-9.]+)\" fill=\"(#[0-9A-F]{6})\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
       ++it) {
    marks.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4]), (*it)[5]});
  }
  return marks;
}

vokt::FoundStream Stream(std::uint64_t offset, std::size_t tokens, vokt::Confidence c) {
  vokt::FoundStream s;
  s.offset = offset;
  s.packed_size = 400;
  s.unpacked_size = 1500;
  s.tokens = tokens;
  s.confidence = c;
  return s;
}

// How a colour looks to a viewer without one kind of cone (the linear-RGB
// simulations of Viénot, Brettel and Mollon), in 0-255 sRGB.
std::array<double, 3> Seen(const std::string& hex, std::size_t kind) {
  static const double kViews[4][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0.11238, 0.88762, 0}, {0.11238, 0.88762, 0}, {0.00401, -0.00401, 1}},  // protan
      {{0.29275, 0.70725, 0}, {0.29275, 0.70725, 0}, {-0.02234, 0.02234, 1}},  // deutan
      {{1, 0.1273, -0.1273}, {0, 0.8739, 0.1261}, {0, 0.8739, 0.1261}}};       // tritan
  std::array<double, 3> linear{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    double v = 0;
    for (std::size_t j = 0; j < 3; ++j) v += kViews[kind][i][j] * linear[j];
    v = std::clamp(v, 0.0, 1.0);
    out[i] = 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
  }
  return out;
}

TEST(ScanMap, EveryStreamOfA64MiBImageShowsInAColourTheLegendNames) {
  MapStrip strip;
  strip.name = "disc.iso";
  strip.length = 64u << 20;
  strip.streams = {Stream(0x100000, 50, vokt::Confidence::RepacksClassic),
                   Stream(0x1000000, 20, vokt::Confidence::Valid),
                   Stream(0x1000200, 3, vokt::Confidence::Valid),
                   Stream((64u << 20) - 400, 40, vokt::Confidence::RepacksSmallest)};
  for (std::size_t i = 0; i < 480; ++i) strip.entropy.push_back(8.0 * static_cast<double>(i) / 479);
  const std::string svg = ScanMapSvg({strip});

  const std::vector<Mark> marks = Rects(svg, "class=\"stream\" ");
  const std::vector<Mark> band = Rects(svg, "");
  ASSERT_EQ(marks.size(), strip.streams.size());
  ASSERT_FALSE(band.empty());
  double bandTop = 1e9;
  for (const Mark& b : band) bandTop = std::min(bandTop, b.y);
  std::set<std::string> legend;
  for (const auto& [colour, meaning] : ScanMapLegend()) legend.insert(colour);
  for (const Mark& m : marks) {
    EXPECT_GE(m.width, kMinMarkWidth);
    EXPECT_LE(m.x + m.width, 20 + 960 + 0.01);  // the last one too stays on the strip
    // Seen against the white lane, never against the band's colours.
    EXPECT_LE(m.y + m.height, bandTop);
    EXPECT_EQ(legend.count(m.fill), 1u) << m.fill;
  }
  // One colour per confidence, apart from each other and from white for
  // every kind of viewer.
  std::vector<std::string> colours = {"#FFFFFF", marks[0].fill, marks[1].fill, marks[2].fill};
  EXPECT_EQ(marks[3].fill, marks[0].fill);  // high, whichever packer
  for (std::size_t kind = 0; kind < 4; ++kind) {
    for (std::size_t a = 0; a < colours.size(); ++a) {
      for (std::size_t b = a + 1; b < colours.size(); ++b) {
        const auto x = Seen(colours[a], kind);
        const auto y = Seen(colours[b], kind);
        const double d = std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
        EXPECT_GE(d, 60) << colours[a] << " " << colours[b] << " viewer " << kind;
      }
    }
  }
  // Offsets in hex and MiB; the height and the entropy have their keys.
  for (const char* label :
       {">0x1000000<", ">16.00 MiB<", ">64.00 MiB<", "64.00 MiB, 4 streams)",
        "mark height: unpacked size", ">0 bits per byte<", ">8 bits per byte<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
}

TEST(EntropyProfile, GivesTheBitsPerByteOfEachStretch) {
  // Four stretches of 4096 bytes, fed in uneven pieces: zeros, two values in
  // turn, every value alike, and one value with ten others at its end.
  std::vector<std::uint8_t> image(4 * 4096, 7);
  for (std::size_t i = 0; i < 4096; ++i) {
    image[i] = 0;
    image[4096 + i] = static_cast<std::uint8_t>(i % 2 == 0 ? 'a' : 'b');
    image[2 * 4096 + i] = static_cast<std::uint8_t>(i);
  }
  for (std::size_t i = 0; i < 10; ++i) image[image.size() - 1 - i] = static_cast<std::uint8_t>(i);
  EntropyProfile profile(image.size(), 4);
  ASSERT_EQ(profile.ColumnBytes(), 4096u);
  for (std::size_t at = 0; at < image.size();) {
    const std::size_t n = std::min<std::size_t>(1 + at % 997, image.size() - at);
    profile.Add(image.data() + at, n);
    at += n;
  }
  const std::vector<double> bits = profile.Columns();
  ASSERT_EQ(bits.size(), 4u);
  EXPECT_DOUBLE_EQ(bits[0], 0);
  EXPECT_DOUBLE_EQ(bits[1], 1);
  EXPECT_DOUBLE_EQ(bits[2], 8);
  EXPECT_GT(bits[3], 0.02);
  EXPECT_LT(bits[3], 0.05);
  // A length that the columns do not divide: the stretches are rounded up.
  EXPECT_EQ(EntropyProfile(4 * 4096 + 10, 4).ColumnBytes(), 4099u);
}

TEST(ScanMap, CountsStreamsInEnglish) {
  MapStrip strip;
  strip.name = "a.bin";
  strip.length = 5000;
  const struct {
    std::size_t streams;
    const char* says;
  } cases[] = {{0, "(5000 bytes, 4.9 KiB, 0 streams)"},
               {1, "(5000 bytes, 4.9 KiB, 1 stream)"},
               {2, "(5000 bytes, 4.9 KiB, 2 streams)"}};
  for (const auto& c : cases) {
    strip.streams.assign(c.streams, Stream(100, 20, vokt::Confidence::Valid));
    EXPECT_NE(ScanMapSvg({strip}).find(c.says), std::string::npos) << c.says;
  }
}

}  // namespace
}  // namespace quorvane
