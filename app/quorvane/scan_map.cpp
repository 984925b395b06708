#include "quorvane/scan_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

EntropyProfile::EntropyProfile(std::uint64_t length, std::size_t columns)
    : columnBytes_(
          std::max<std::uint64_t>(1, (length + columns - 1) / std::max<std::size_t>(columns, 1))) {}

void EntropyProfile::Add(const std::uint8_t* data, std::size_t count) {
  while (count != 0) {
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, columnBytes_ - inColumn_));
    for (std::size_t i = 0; i < take; ++i) ++counts_[data[i]];
    inColumn_ += take;
    data += take;
    count -= take;
    if (inColumn_ == columnBytes_) CloseColumn();
  }
}

void EntropyProfile::CloseColumn() {
  double bits = 0;
  const double n = static_cast<double>(inColumn_);
  for (std::uint64_t& c : counts_) {
    if (c != 0) {
      const double p = static_cast<double>(c) / n;
      bits -= p * std::log2(p);
    }
    c = 0;
  }
  done_.push_back(bits);
  inColumn_ = 0;
}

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

constexpr double kLeft = 20;
constexpr double kWidth = 960;
constexpr double kStripHeight = 150;

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

std::string Hex(std::uint64_t x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%04llX", static_cast<unsigned long long>(x));
  return buf;
}

// Low entropy dark blue, through green, to high entropy yellow.
std::string EntropyColour(double bits) {
  const double t = std::clamp(bits / 8, 0.0, 1.0);
  const int r = static_cast<int>(40 + 215 * t * t);
  const int g = static_cast<int>(40 + 180 * t);
  const int b = static_cast<int>(110 * (1 - t) + 30);
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  return buf;
}

const char* StreamColour(vokt::Confidence c) {
  switch (c) {
    case vokt::Confidence::RepacksClassic: return "#D62728";
    case vokt::Confidence::RepacksSmallest: return "#9467BD";
    case vokt::Confidence::Valid: return "#FF7F0E";
  }
  return "#FF7F0E";
}

void DrawStrip(std::string& svg, const MapStrip& strip, double top) {
  const double scale = strip.length == 0 ? 0 : kWidth / static_cast<double>(strip.length);
  svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(top + 14) + "\" class=\"name\">" +
         Escaped(strip.name) + " (" + std::to_string(strip.length) + " bytes, " +
         std::to_string(strip.streams.size()) + " streams)</text>\n";
  // The entropy band and, under it, its curve.
  const double band = top + 22;
  const std::size_t columns = strip.entropy.size();
  const double columnWidth = columns == 0 ? 0 : kWidth / static_cast<double>(columns);
  svg += "<g class=\"entropy\">\n";
  for (std::size_t i = 0; i < columns; ++i) {
    svg += "<rect x=\"" + Num(kLeft + columnWidth * static_cast<double>(i)) + "\" y=\"" +
           Num(band) + "\" width=\"" + Num(columnWidth + 0.05) + "\" height=\"24\" fill=\"" +
           EntropyColour(strip.entropy[i]) + "\"/>\n";
  }
  svg += "</g>\n";
  const double curveTop = band + 30;
  svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(curveTop) + "\" width=\"" + Num(kWidth) +
         "\" height=\"40\" class=\"frame\"/>\n<polyline class=\"curve\" points=\"";
  for (std::size_t i = 0; i < columns; ++i) {
    svg += Num(kLeft + columnWidth * (static_cast<double>(i) + 0.5)) + "," +
           Num(curveTop + 40 - 5 * strip.entropy[i]) + " ";
  }
  svg += "\"/>\n<text x=\"" + Num(kLeft + kWidth + 4) + "\" y=\"" + Num(curveTop + 8) +
         "\" class=\"axis\">8</text><text x=\"" + Num(kLeft + kWidth + 4) + "\" y=\"" +
         Num(curveTop + 40) + "\" class=\"axis\">0</text>\n";
  // The streams: as wide as their bytes (at least a pixel), as tall as the
  // logarithm of their unpacked size, over the entropy band.
  svg += "<g class=\"streams\">\n";
  for (const vokt::FoundStream& s : strip.streams) {
    const double height = 6 + 18 * std::log2(static_cast<double>(s.unpacked_size) + 1) / 16;
    svg += "<rect class=\"stream\" x=\"" + Num(kLeft + scale * static_cast<double>(s.offset)) +
           "\" y=\"" + Num(band + 24 - height) + "\" width=\"" +
           Num(std::max(1.0, scale * static_cast<double>(s.packed_size))) + "\" height=\"" +
           Num(height) + "\" fill=\"" + StreamColour(s.confidence) + "\"><title>" + Hex(s.offset) +
           ": " + std::to_string(s.packed_size) + " bytes, unpacks to " +
           std::to_string(s.unpacked_size) + " (" + vokt::ConfidenceText(s.confidence) +
           ")</title></rect>\n";
  }
  svg += "</g>\n";
  // Offsets at the quarters.
  for (int q = 0; q <= 4; ++q) {
    const double x = kLeft + kWidth * q / 4;
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(curveTop + 54) + "\" class=\"axis\" " +
           (q == 0   ? ""
            : q == 4 ? "text-anchor=\"end\" "
                     : "text-anchor=\"middle\" ") +
           ">" + Hex(strip.length * static_cast<std::uint64_t>(q) / 4) + "</text>\n";
  }
}

}  // namespace

std::string ScanMapSvg(const std::vector<MapStrip>& strips) {
  const double height = 40 + kStripHeight * static_cast<double>(strips.size());
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"" +
      Num(height) + "\" viewBox=\"0 0 1000 " + Num(height) +
      "\" font-family=\"sans-serif\">\n"
      "<style>.name{font-size:13px}.axis{font-size:10px;fill:#555}"
      ".frame{fill:#F4F4F4;stroke:#CCC}.curve{fill:none;stroke:#333;stroke-width:1}"
      ".stream{stroke:#000;stroke-width:0.4}</style>\n"
      "<rect width=\"1000\" height=\"" +
      Num(height) + "\" fill=\"#FFF\"/>\n";
  double top = 8;
  for (const MapStrip& strip : strips) {
    DrawStrip(svg, strip, top);
    top += kStripHeight;
  }
  // The legend.
  const double y = top + 4;
  const struct {
    const char* colour;
    const char* text;
  } keys[] = {
      {StreamColour(vokt::Confidence::RepacksClassic), "stream, re-packs with the classic packer"},
      {StreamColour(vokt::Confidence::RepacksSmallest), "stream, re-packs in smallest mode"},
      {StreamColour(vokt::Confidence::Valid), "stream, valid only"}};
  double x = kLeft;
  for (const auto& k : keys) {
    svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"10\" height=\"10\" fill=\"" +
           k.colour + "\"/><text x=\"" + Num(x + 14) + "\" y=\"" + Num(y + 9) +
           "\" class=\"axis\">" + k.text + "</text>\n";
    x += 250;
  }
  svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(y + 9) +
         "\" class=\"axis\">band and curve: byte entropy, 0 to 8 bits</text>\n</svg>\n";
  return svg;
}

}  // namespace quorvane
