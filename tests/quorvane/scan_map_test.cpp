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

// The zoomed bands of a map, read back: each group's stretch, its count and
// the x of each of its marks.
struct Band {
  std::uint64_t start = 0, end = 0;
  std::size_t streams = 0;
  std::vector<double> x;
};

std::vector<Band> Bands(const std::string& svg) {
  std::vector<Band> bands;
  const std::regex group(
      "<g class=\"zoom\" data-start=\"0x([0-9A-F]+)\" data-end=\"0x([0-9A-F]+)\" "
      "data-streams=\"([0-9]+)\">([^]*?)</g>");
  const std::regex mark("<rect class=\"zoomed\" x=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator();
       ++it) {
    Band b{std::stoull((*it)[1], nullptr, 16),
           std::stoull((*it)[2], nullptr, 16),
           std::stoul((*it)[3]),
           {}};
    const std::string body = (*it)[4];
    for (auto m = std::sregex_iterator(body.begin(), body.end(), mark); m != std::sregex_iterator();
         ++m) {
      b.x.push_back(std::stod((*m)[1]));
    }
    bands.push_back(b);
  }
  return bands;
}

std::vector<vokt::FoundStream> StreamRun(std::uint64_t at, std::size_t count, std::uint64_t step) {
  std::vector<vokt::FoundStream> run;
  for (std::size_t i = 0; i < count; ++i) {
    run.push_back(Stream(at + i * step, 20, vokt::Confidence::Valid));
    run.back().packed_size = static_cast<std::size_t>(step - 16);
  }
  return run;
}

TEST(ScanMap, EachDenseClusterGetsABandWhereItsStreamsStandApart) {
  // 24 streams of a 2 MiB image in three clusters (a pixel is 2184 bytes),
  // and two lone streams far from them and each other.
  MapStrip strip;
  strip.name = "game.bin";
  strip.length = 2u << 20;
  const struct {
    std::uint64_t at;
    std::size_t count;
    std::uint64_t step;
  } clusters[] = {{0x100000, 10, 0x200}, {0x180000, 8, 0x100}, {0x1F0000, 6, 0x300}};
  strip.streams.push_back(Stream(0x10000, 20, vokt::Confidence::Valid));
  for (const auto& c : clusters) {
    for (const vokt::FoundStream& s : StreamRun(c.at, c.count, c.step)) strip.streams.push_back(s);
  }
  strip.streams.push_back(Stream(0x140000, 20, vokt::Confidence::Valid));
  const std::string svg = ScanMapSvg({strip});
  const std::vector<Band> bands = Bands(svg);
  ASSERT_EQ(bands.size(), 3u) << svg;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& c = clusters[k];
    const std::uint64_t end = c.at + (c.count - 1) * c.step + (c.step - 16);
    EXPECT_LE(bands[k].start, c.at);
    EXPECT_GE(bands[k].end, end);
    // No more than a fifth again around the cluster, and no lone stream.
    EXPECT_LE(bands[k].end - bands[k].start, (end - c.at) * 6 / 5 + 2);
    EXPECT_EQ(bands[k].streams, c.count);
    ASSERT_EQ(bands[k].x.size(), c.count);
    for (std::size_t i = 1; i < c.count; ++i) {
      EXPECT_GE(bands[k].x[i] - bands[k].x[i - 1], 2 * kMinMarkWidth) << "band " << k;
    }
    EXPECT_GE(bands[k].x.front(), 20);
    EXPECT_LE(bands[k].x.back(), 20 + 960);
  }
  // Every band fits the document: it grew by a band's height each.
  MapStrip lone = strip;
  lone.streams = {strip.streams.front(), strip.streams.back()};
  const std::string plain = ScanMapSvg({lone});
  EXPECT_TRUE(Bands(plain).empty());
  const std::regex height("<svg [^>]*height=\"([0-9.]+)\"");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_search(svg, a, height));
  ASSERT_TRUE(std::regex_search(plain, b, height));
  EXPECT_DOUBLE_EQ(std::stod(a[1]) - std::stod(b[1]), 3 * 64.0);
}

TEST(ScanMap, AMapRangeIsTheOneBandAndTheBandsAreCapped) {
  MapStrip strip;
  strip.name = "game.bin";
  strip.length = 2u << 20;
  // Nine clusters, of 2 to 10 streams.
  for (std::size_t k = 0; k < 9; ++k) {
    for (const vokt::FoundStream& s : StreamRun(0x20000 + k * 0x30000, 2 + k, 0x100)) {
      strip.streams.push_back(s);
    }
  }
  std::vector<Band> bands = Bands(ScanMapSvg({strip}));
  ASSERT_EQ(bands.size(), kMaxZoomBands);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    // The clusters with the most streams, in the order of the image.
    EXPECT_EQ(bands[i].streams, 2 + (9 - kMaxZoomBands) + i);
  }
  strip.zoom = MapSpan{0x50000, 0x50180};  // inside the fourth cluster
  bands = Bands(ScanMapSvg({strip}));
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].start, 0x50000u);
  EXPECT_EQ(bands[0].end, 0x50180u);
  EXPECT_EQ(bands[0].streams, 2u);
  // A strip that shows only a stretch: the band is cut to it.
  strip.shown = MapSpan{0x50100, 0x60000};
  strip.streams = StreamRun(0x50100, 4, 0x100);
  bands = Bands(ScanMapSvg({strip}));
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].start, 0x50100u);
  EXPECT_EQ(bands[0].end, 0x50180u);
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
