/*
 * Turns image bytes into entropy values per column, and draws images with their found streams as
 * one SVG picture built up in a string. EntropyProfile is fed bytes in order and gives one value a
 * column, in the bits per byte that a strip's band and curve show. ScanMapSvg first asks ZoomBands
 * for the stretches to enlarge, since the picture's height depends on them, then has DrawStrip
 * draw each strip with those same bands below it, and ends with the legend. Each drawing helper
 * appends to the shared string, so the order of calls is the order of painting.
 */
#include "quorvane/scan_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quorvane/offset_text.h"

namespace quorvane {

// The column size is rounded up, so the image fills at most the columns asked for: 1000 bytes over
// 300 columns gives (1000 + 299) / 300 = 4 bytes each, hence 250 columns. The size is at least 1,
// because Add could not advance through a column of no bytes.
EntropyProfile::EntropyProfile(std::uint64_t length, std::size_t columns)
    : columnBytes_(
          std::max<std::uint64_t>(1, (length + columns - 1) / std::max<std::size_t>(columns, 1))) {}

// The bytes may come in pieces of any size. counts_ and inColumn_ carry an unfinished column from
// one call to the next, so the columns do not depend on how the image was cut up.
void EntropyProfile::Add(const std::uint8_t* data, std::size_t count) {
  while (count != 0) {
    // Takes no more than the current column still lacks, so a long piece goes round the loop once
    // for each column it touches.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, columnBytes_ - inColumn_));
    // Four tables in turn: a run of one byte value (padding, zeros) would
    // otherwise make each count wait for the one before it.
    std::uint32_t part[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= take; i += 4) {
      ++part[0][data[i]];
      ++part[1][data[i + 1]];
      ++part[2][data[i + 2]];
      ++part[3][data[i + 3]];
    }
    // The last one to three bytes can all go to one table, as the four are summed below.
    for (; i < take; ++i) ++part[0][data[i]];
    for (std::size_t v = 0; v < 256; ++v) {
      counts_[v] += std::uint64_t{part[0][v]} + part[1][v] + part[2][v] + part[3][v];
    }
    inColumn_ += take;
    data += take;
    count -= take;
    // Closing at once when full keeps inColumn_ below columnBytes_ between rounds, so the next
    // take is at least 1 and the loop ends.
    if (inColumn_ == columnBytes_) CloseColumn();
  }
}

// Shannon entropy of the column's byte values: one repeated value gives 0 bits, two equally
// frequent values give 1, and all 256 equally frequent give 8. The counts are cleared on the way,
// ready for the next column.
void EntropyProfile::CloseColumn() {
  double bits = 0;
  const double n = static_cast<double>(inColumn_);
  for (std::uint64_t& c : counts_) {
    // Values that do not occur are skipped, since log2(0) is minus infinity and 0 times that would
    // make the whole sum NaN.
    if (c != 0) {
      const double p = static_cast<double>(c) / n;
      bits -= p * std::log2(p);
    }
    c = 0;
  }
  done_.push_back(bits);
  inColumn_ = 0;
}

// An unfinished last column is closed on a copy, so asking for the columns changes nothing here
// and Add can go on filling that column afterwards. Its entropy is taken over the bytes it has,
// not over a full column.
std::vector<double> EntropyProfile::Columns() const {
  std::vector<double> columns = done_;
  if (inColumn_ != 0) {
    EntropyProfile last = *this;
    last.CloseColumn();
    columns.push_back(last.done_.back());
  }
  return columns;
}

namespace {

// The drawing area runs from x = 20 to 980 in a picture 1040 wide, which leaves the right margin
// for the axis labels at 984.
constexpr double kLeft = 20;
constexpr double kWidth = 960;
// From a strip's top: name at 14, lane 20 to 64, entropy band 67 to 85, curve 91 to 131, offsets
// at 145 and 157. Changing one of these heights moves what lies below it, so this total has to be
// kept in step.
constexpr double kStripHeight = 190;
// The streams' lane, above the entropy band rather than over it, so that
// their colours are seen against white whatever the band's colour there.
constexpr double kLaneTop = 20;
constexpr double kLaneHeight = 44;
constexpr double kBandHeight = 18;
// A zoomed band under a strip: its title, its lane and its offsets.
constexpr double kZoomHeight = 64;
constexpr double kZoomLaneHeight = 30;

// Replaces the characters that would end or break XML text or a double-quoted attribute. All four
// are ASCII, so the bytes of a UTF-8 name pass through whole.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Coordinates are rounded to two decimals, so neighbouring shapes can be off by up to 0.005 each;
// the entropy columns allow for that.
std::string Num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

std::string Hex(std::uint64_t x) { return OffsetText(x); }

// "24.0 KiB" below a mebibyte, "32.00 MiB" from there on.
std::string Size(std::uint64_t x) {
  char buf[32];
  // Zero is written without a unit, for an offset at the very start. Other sizes below 1 KiB
  // appear as a fraction: 512 gives "0.5 KiB".
  if (x == 0) return "0";
  if (x < (1u << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(x) / 1024);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f MiB", static_cast<double>(x) / (1u << 20));
  }
  return buf;
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The entropy as the band shows it, 0 to 8 bits per byte.
std::string EntropyColour(double bits) {
  // Clamping keeps each channel within two hex digits. The colour runs from dark blue #28288C at 0
  // bits through #5D8255 at 4 to yellow #FFDC1E at 8.
  const double t = std::clamp(bits / 8, 0.0, 1.0);
  const int r = static_cast<int>(40 + 215 * t * t);
  const int g = static_cast<int>(40 + 180 * t);
  const int b = static_cast<int>(110 * (1 - t) + 30);
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  return buf;
}

// The marks' colour by confidence: the Okabe-Ito palette's blue and orange,
// and a grey, which stay apart for viewers of each kind of colour blindness.
const char* StreamColour(vokt::ConfidenceLevel level) {
  switch (level) {
    case vokt::ConfidenceLevel::High:
      return "#0072B2";
    case vokt::ConfidenceLevel::Medium:
      return "#E69F00";
    case vokt::ConfidenceLevel::Low:
      return "#999999";
  }
  return "#999999";
}

// Adding 1 before the logarithm makes a size of 0 valid, with height 4. Size 1 gives 4 + 40 * 1 /
// 16 = 6.5, size 255 gives 24 and size 65535 gives the lane's full 44.
double MarkHeight(std::size_t unpackedSize) {
  return 4 + (kLaneHeight - 4) * std::log2(static_cast<double>(unpackedSize) + 1) / 16;
}

// The stretch of the image a strip shows.
MapSpan Shown(const MapStrip& strip) { return strip.shown.value_or(MapSpan{0, strip.length}); }

// Picture units per byte. An empty span gives 0 instead of a division by zero.
double Scale(const MapSpan& span) {
  return span.end <= span.start ? 0 : kWidth / static_cast<double>(span.end - span.start);
}

// An SVG title inside a shape is what browsers show as its tooltip, so callers put this text
// between the tags of the stream's own rect.
std::string StreamTitle(const vokt::FoundStream& s) {
  const vokt::ConfidenceLevel level = vokt::ConfidenceLevelOf(s);
  return "<title>" + Hex(s.offset) + " (" + Size(s.offset) + "): " + std::to_string(s.packed_size) +
         " bytes, unpacks to " + std::to_string(s.unpacked_size) + " (" +
         vokt::ConfidenceText(s.confidence) + ", " + vokt::ConfidenceLevelText(level) +
         (s.nested ? ", inside " + Hex(s.outer) : "") + ")</title>";
}

// A zoomed band: its stretch drawn across the whole width, its streams in
// a lane of their own, their offsets at its ends and quarters.
void DrawZoomBand(std::string& svg, const MapStrip& strip, const MapSpan& band, double top) {
  const double scale = Scale(band);
  std::size_t inside = 0;
  for (const vokt::FoundStream& s : strip.streams) {
    // A stream belongs to the band if it starts in it, with the end excluded; one that only runs
    // into the band from before is not counted. The drawing loop below applies the same test, so
    // the count matches the marks.
    inside += s.offset >= band.start && s.offset < band.end ? 1 : 0;
  }
  svg += "<g class=\"zoom\" data-start=\"" + Hex(band.start) + "\" data-end=\"" + Hex(band.end) +
         "\" data-streams=\"" + std::to_string(inside) + "\">\n";
  svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(top + 10) +
         "\" class=\"axis\">zoomed in: " + Hex(band.start) + " to " + Hex(band.end) + " (" +
         Count(static_cast<std::size_t>(band.end - band.start), "byte", "bytes") + ", " +
         Count(inside, "stream", "streams") + ")</text>\n";
  const double lane = top + 14;
  svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(lane) + "\" width=\"" + Num(kWidth) +
         "\" height=\"" + Num(kZoomLaneHeight) + "\" class=\"lane\"/>\n";
  for (const vokt::FoundStream& s : strip.streams) {
    if (s.offset < band.start || s.offset >= band.end) continue;
    // Shrinks the strip's mark height by 30 / 44 to fit the lower lane: a full 44 becomes 30.
    const double height = MarkHeight(s.unpacked_size) * kZoomLaneHeight / kLaneHeight;
    const double width = std::max(kMinMarkWidth, scale * static_cast<double>(s.packed_size));
    // A mark that would pass the right edge is moved left until it ends there, so close to the end
    // x may lie before the stream's true offset. The title still gives the exact one.
    const double x = std::min(kLeft + scale * static_cast<double>(s.offset - band.start),
                              kLeft + kWidth - width);
    svg += "<rect class=\"zoomed\" x=\"" + Num(x) + "\" y=\"" +
           Num(lane + kZoomLaneHeight - height) + "\" width=\"" + Num(width) + "\" height=\"" +
           Num(height) + "\" fill=\"" + StreamColour(vokt::ConfidenceLevelOf(s)) + "\">" +
           StreamTitle(s) + "</rect>\n";
  }
  for (int q = 0; q <= 4; ++q) {
    const double x = kLeft + kWidth * q / 4;
    // Multiplying before dividing makes the last label exactly the end: for 0 to 10 the labels are
    // 0, 2, 5, 7 and 10, while dividing first would end at 8.
    const std::uint64_t offset =
        band.start + (band.end - band.start) * static_cast<std::uint64_t>(q) / 4;
    // The first label starts at its point and the last ends at it, so neither sticks out beyond
    // the lane.
    const std::string anchor = q == 0   ? ""
                               : q == 4 ? "text-anchor=\"end\" "
                                        : "text-anchor=\"middle\" ";
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(lane + kZoomLaneHeight + 12) +
           "\" class=\"axis\" " + anchor + ">" + Hex(offset) + "</text>\n";
  }
  svg += "</g>\n";
}

// Expects the bands ZoomBands gives for this strip, which lie within the stretch shown. Streams
// must start at or after shown.start, because their distance from it is an unsigned subtraction
// that would wrap round to a huge value.
void DrawStrip(std::string& svg, const MapStrip& strip, const std::vector<MapSpan>& bands,
               double top) {
  const MapSpan shown = Shown(strip);
  const double scale = Scale(shown);
  // The opening bracket stays open here and is closed after the stream count: "game.bin (1048576
  // bytes, 1.00 MiB, 3 streams)".
  const std::string where =
      strip.shown ? " at " + Hex(shown.start) + " to " + Hex(shown.end) + " (" +
                        Count(static_cast<std::size_t>(shown.end - shown.start), "byte", "bytes") +
                        " of " + std::to_string(strip.length) + ", "
                  : " (" + Count(static_cast<std::size_t>(strip.length), "byte", "bytes") + ", ";
  svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(top + 14) + "\" class=\"name\">" +
         Escaped(strip.name) + where + Size(shown.end - shown.start) + ", " +
         Count(strip.streams.size(), "stream", "streams") + ")</text>\n";
  // The streams: as tall as the logarithm of their unpacked size, as wide
  // as their bytes but never narrower than kMinMarkWidth.
  const double lane = top + kLaneTop;
  // SVG's y grows downwards, so marks stand on this line by starting at laneBottom - height.
  const double laneBottom = lane + kLaneHeight;
  svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(lane) + "\" width=\"" + Num(kWidth) +
         "\" height=\"" + Num(kLaneHeight) + "\" class=\"lane\"/>\n";
  svg += "<text x=\"" + Num(kLeft + kWidth + 4) + "\" y=\"" + Num(lane + 8) +
         "\" class=\"axis\">64 KiB</text><text x=\"" + Num(kLeft + kWidth + 4) + "\" y=\"" +
         Num(laneBottom) + "\" class=\"axis\">1 B</text>\n";
  svg += "<g class=\"streams\">\n";
  for (const vokt::FoundStream& s : strip.streams) {
    const double height = MarkHeight(s.unpacked_size);
    const double width = std::max(kMinMarkWidth, scale * static_cast<double>(s.packed_size));
    const double x = std::min(kLeft + scale * static_cast<double>(s.offset - shown.start),
                              kLeft + kWidth - width);
    svg += "<rect class=\"stream\" x=\"" + Num(x) + "\" y=\"" + Num(laneBottom - height) +
           "\" width=\"" + Num(width) + "\" height=\"" + Num(height) + "\" fill=\"" +
           StreamColour(vokt::ConfidenceLevelOf(s)) + "\">" + StreamTitle(s) + "</rect>\n";
  }
  svg += "</g>\n";
  // Where each zoomed band lies on the strip, outlined.
  for (const MapSpan& band : bands) {
    // Drawn after the streams so that the outline lies on top; it has no fill, so the marks stay
    // visible through it. It reaches 2 units beyond the lane above and below.
    const double x = kLeft + scale * static_cast<double>(band.start - shown.start);
    const double width =
        std::max(kMinMarkWidth, scale * static_cast<double>(band.end - band.start));
    svg += "<rect class=\"cluster\" x=\"" + Num(std::min(x, kLeft + kWidth - width)) + "\" y=\"" +
           Num(lane - 2) + "\" width=\"" + Num(width) + "\" height=\"" + Num(kLaneHeight + 4) +
           "\"/>\n";
  }
  // The entropy band and, under it, its curve.
  const double band = laneBottom + 3;
  const std::size_t columns = strip.entropy.size();
  // Columns share the width evenly, so a last column made from fewer bytes is drawn as wide as the
  // others. With no entropy values the band and curve stay empty.
  const double columnWidth = columns == 0 ? 0 : kWidth / static_cast<double>(columns);
  svg += "<g class=\"entropy\">\n";
  for (std::size_t i = 0; i < columns; ++i) {
    // The extra 0.05 makes neighbours overlap slightly, covering the gaps that rounding to two
    // decimals could leave between them.
    svg += "<rect x=\"" + Num(kLeft + columnWidth * static_cast<double>(i)) + "\" y=\"" +
           Num(band) + "\" width=\"" + Num(columnWidth + 0.05) + "\" height=\"" + Num(kBandHeight) +
           "\" fill=\"" + EntropyColour(strip.entropy[i]) + "\"/>\n";
  }
  svg += "</g>\n";
  const double curveTop = band + kBandHeight + 6;
  svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(curveTop) + "\" width=\"" + Num(kWidth) +
         "\" height=\"40\" class=\"frame\"/>\n<polyline class=\"curve\" points=\"";
  for (std::size_t i = 0; i < columns; ++i) {
    // Points sit at the middle of their columns, 5 units to a bit: 8 bits reach the frame's top,
    // 40 units up, and 6 bits lie 30 above its base.
    svg += Num(kLeft + columnWidth * (static_cast<double>(i) + 0.5)) + "," +
           Num(curveTop + 40 - 5 * strip.entropy[i]) + " ";
  }
  svg += "\"/>\n<text x=\"" + Num(kLeft + kWidth + 4) + "\" y=\"" + Num(curveTop + 8) +
         "\" class=\"axis\">8 bits</text><text x=\"" + Num(kLeft + kWidth + 4) + "\" y=\"" +
         Num(curveTop + 40) + "\" class=\"axis\">0</text>\n";
  // Offsets at the quarters, in hex and in MiB.
  for (int q = 0; q <= 4; ++q) {
    const double x = kLeft + kWidth * q / 4;
    const std::uint64_t offset =
        shown.start + (shown.end - shown.start) * static_cast<std::uint64_t>(q) / 4;
    const std::string anchor = q == 0   ? ""
                               : q == 4 ? "text-anchor=\"end\" "
                                        : "text-anchor=\"middle\" ";
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(curveTop + 54) + "\" class=\"axis\" " + anchor +
           ">" + Hex(offset) + "</text><text x=\"" + Num(x) + "\" y=\"" + Num(curveTop + 66) +
           "\" class=\"axis\" " + anchor + ">" + Size(offset) + "</text>\n";
  }
  // The first band starts at 170, just below the offsets at 157, and the others follow every 64.
  // The last of n bands thus ends at 170 + 64n, leaving 20 units before the next strip.
  for (std::size_t k = 0; k < bands.size(); ++k) {
    DrawZoomBand(svg, strip, bands[k],
                 top + kStripHeight - 20 + kZoomHeight * static_cast<double>(k));
  }
}

}  // namespace

// The order matters to ScanMapSvg, which takes the first three entries as stream colours and the
// rest as entropy colours, and cuts the word "entropy " off the latter. Colours come from the
// functions that paint the marks, so legend and picture agree.
std::vector<std::pair<std::string, std::string>> ScanMapLegend() {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const vokt::ConfidenceLevel level :
       {vokt::ConfidenceLevel::High, vokt::ConfidenceLevel::Medium, vokt::ConfidenceLevel::Low}) {
    keys.emplace_back(StreamColour(level),
                      std::string("stream, ") + vokt::ConfidenceLevelText(level) + " confidence");
  }
  for (int bits = 0; bits <= 8; bits += 2) {
    keys.emplace_back(EntropyColour(bits), "entropy " + std::to_string(bits) + " bits per byte");
  }
  return keys;
}

// A stretch asked for replaces the search for clusters. It is cut to what the strip shows, and
// gives no band if nothing of it is left.
std::vector<MapSpan> ZoomBands(const MapStrip& strip) {
  const MapSpan shown = Shown(strip);
  if (strip.zoom) {
    const MapSpan band{std::max(strip.zoom->start, shown.start),
                       std::min(strip.zoom->end, shown.end)};
    if (band.start >= band.end) return {};
    return {band};
  }
  // Works on a copy sorted by offset, as the strip's list may be in another order. The gaps below
  // are unsigned differences between neighbours and would wrap round if a later entry had a
  // smaller offset.
  std::vector<vokt::FoundStream> streams = strip.streams;
  std::stable_sort(
      streams.begin(), streams.end(),
      [](const vokt::FoundStream& a, const vokt::FoundStream& b) { return a.offset < b.offset; });
  const double scale = Scale(shown);
  struct Cluster {
    MapSpan span;
    std::size_t streams = 0;
  };
  std::vector<Cluster> clusters;
  for (std::size_t i = 0; i < streams.size();) {
    std::size_t j = i + 1;
    std::uint64_t end = streams[i].offset + streams[i].packed_size;
    // Streams are chained while their starts, as drawn, lie less than the narrowest mark plus one
    // unit apart, too close to tell one from the next. Each is compared with the one just before
    // it, so a cluster can grow far wider than that gap.
    while (j < streams.size() &&
           scale * static_cast<double>(streams[j].offset - streams[j - 1].offset) <
               kMinMarkWidth + 1) {
      // The furthest end is kept, since an earlier stream can reach beyond a later one, as when
      // the later is nested in it.
      end = std::max<std::uint64_t>(end, streams[j].offset + streams[j].packed_size);
      ++j;
    }
    // A stream on its own is already distinct on the strip and gets no band.
    if (j - i >= 2) {
      const std::uint64_t start = streams[i].offset;
      // A tenth of the length, at least one byte, is added on both sides: 1000 to 1200 becomes 980
      // to 1220. Limiting the margin before subtracting keeps the start from passing shown.start,
      // or wrapping below zero.
      const std::uint64_t margin = std::max<std::uint64_t>(1, (end - start) / 10);
      clusters.push_back(
          {{start - std::min(margin, start - shown.start), std::min(end + margin, shown.end)},
           j - i});
    }
    i = j;
  }
  if (clusters.size() > kMaxZoomBands) {
    // The clusters with the most streams are kept, and on a tie the one at the lower offset,
    // thanks to the stable sort. The second sort then puts them back in image order for drawing.
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.streams > b.streams; });
    clusters.resize(kMaxZoomBands);
    std::sort(clusters.begin(), clusters.end(),
              [](const Cluster& a, const Cluster& b) { return a.span.start < b.span.start; });
  }
  std::vector<MapSpan> bands;
  for (const Cluster& c : clusters) bands.push_back(c.span);
  return bands;
}

std::string ScanMapSvg(const std::vector<MapStrip>& strips) {
  std::vector<std::vector<MapSpan>> bands;
  // The fixed 70 is room for the top margin and the two legend rows. One strip with two bands
  // gives 70 + 190 + 2 * 64 = 388.
  double height = 70;
  for (const MapStrip& strip : strips) {
    bands.push_back(ZoomBands(strip));
    height += kStripHeight + kZoomHeight * static_cast<double>(bands.back().size());
  }
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1040\" height=\"" +
      Num(height) + "\" viewBox=\"0 0 1040 " + Num(height) +
      "\" font-family=\"sans-serif\">\n"
      "<style>.name{font-size:13px}.axis{font-size:10px;fill:#555}"
      ".frame{fill:#F4F4F4;stroke:#CCC}.lane{fill:#FFF;stroke:#CCC}"
      ".curve{fill:none;stroke:#333;stroke-width:1}"
      ".stream,.zoomed,.key{stroke:#000;stroke-width:0.5}"
      ".cluster{fill:none;stroke:#555;stroke-width:1;stroke-dasharray:3 2}</style>\n"
      "<rect width=\"1040\" height=\"" +
      Num(height) + "\" fill=\"#FFF\"/>\n";
  double top = 8;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    DrawStrip(svg, strips[i], bands[i], top);
    // Must advance by the same amount as was added to the height above, or the legend would not
    // fit the picture's end.
    top += kStripHeight + kZoomHeight * static_cast<double>(bands[i].size());
  }
  // The legend: the streams' colours and height, then the entropy's.
  double y = top + 4;
  double x = kLeft;
  const std::vector<std::pair<std::string, std::string>> keys = ScanMapLegend();
  for (std::size_t i = 0; i < 3; ++i) {
    svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"10\" height=\"10\" fill=\"" +
           keys[i].first + "\" class=\"key\"/><text x=\"" + Num(x + 14) + "\" y=\"" + Num(y + 9) +
           "\" class=\"axis\">" + keys[i].second + "</text>\n";
    x += 190;
  }
  svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(y + 9) +
         "\" class=\"axis\">mark height: unpacked size, 1 B to 64 KiB (log scale)</text>\n";
  y += 20;
  x = kLeft;
  svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(y + 9) +
         "\" class=\"axis\">band and curve: byte entropy</text>\n";
  x += 160;
  for (std::size_t i = 3; i < keys.size(); ++i) {
    // substr(8) drops the leading "entropy ", which the row's own heading already says: "entropy 4
    // bits per byte" becomes "4 bits per byte".
    svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"10\" height=\"10\" fill=\"" +
           keys[i].first + "\"/><text x=\"" + Num(x + 14) + "\" y=\"" + Num(y + 9) +
           "\" class=\"axis\">" + keys[i].second.substr(8) + "</text>\n";
    x += 130;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace quorvane
