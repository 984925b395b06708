// The build manifest's reader and checks on arbitrary text. Reading must
// end without a crash whatever the bytes (a TOML syntax error included),
// every problem must carry a text, and a manifest the checks pass must keep
// their promises: every stream has a room inside the image, rooms and free
// ranges share no byte, and every pointer is inside the image and off them.
// Then the build's own steps run on it: the streams are packed from inputs
// of the sizes the checks were told, placed, and the assembled image must
// pass the verification that guards every real build's output.
//
// The same bytes also describe a manifest (manifest_writer.h) that is
// written as TOML in one of the many spellings of its values; reading it
// back must give no problem and every value written, on the line written.
//
// The base image is 64 KiB of filler with a packed stream at 0x2000 and its
// le16 pointer at 0x10 (so "offset = 0x2000" without a room, and a checked
// pointer at 0x10, both pass). An input's size comes from its path: 1 to
// 400 bytes; missing for a path holding "missing", 0 bytes for one holding
// "empty" and 65536 for one holding "huge" (both refused).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "manifest_writer.h"
#include "quorvane/build_image.h"
#include "quorvane/manifest.h"
#include "vokt/codec.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes InputBytes(std::size_t n, const std::string& path) {
  Bytes plain(n);
  std::uint32_t x = static_cast<std::uint32_t>(path.size()) * 2654435761u + 1u;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    plain[i] = static_cast<std::uint8_t>("abcab  \n"[(x >> 16) & 7]);
  }
  return plain;
}

std::int64_t InputSize(const std::string& path) {
  if (path.find("missing") != std::string::npos) return -1;
  if (path.find("empty") != std::string::npos) return 0;
  if (path.find("huge") != std::string::npos) return 65536;
  std::uint32_t h = 2166136261u;
  for (const char c : path) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return 1 + h % 400;
}

const Bytes& BaseImage() {
  static const Bytes image = [] {
    Bytes b(0x10000);
    std::uint32_t x = 99;
    for (std::uint8_t& byte : b) {
      x = x * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(x >> 16);
    }
    const Bytes plain = InputBytes(500, "base");
    Bytes stream(vokt::PackBound(plain.size()));
    const vokt::Result r = vokt::Pack(plain.data(), plain.size(), stream.data(), stream.size());
    std::copy_n(stream.begin(), r.written, b.begin() + 0x2000);
    b[0x10] = 0x00;
    b[0x11] = 0x20;
    return b;
  }();
  return image;
}

bool Overlap(std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) {
  return a0 < b1 && b0 < a1;
}

std::optional<quorvane::ModeChoice> ModeNamed(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  if (*name == "greedy") return quorvane::ModeChoice::Greedy;
  if (*name == "smallest") return quorvane::ModeChoice::Smallest;
  return quorvane::ModeChoice::Auto;
}

quorvane::BuildFiles Files() {
  quorvane::BuildFiles files;
  files.base = BaseImage().data();
  files.base_size = BaseImage().size();
  files.input_size = InputSize;
  return files;
}

// Reads back a manifest written from a structure, and compares; then holds
// it against the base image, which must give each problem a text.
void ReadBackWritten(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const std::string path = "mods/m.toml";
  vokt::fuzz::Draw draw(data, size);
  const vokt::fuzz::WrittenManifest w = vokt::fuzz::ManifestWriter(draw).Write();
  std::vector<Problem> problems;
  const Manifest m = ParseManifest(w.text, path, problems);
  FUZZ_CHECK(problems.empty(), "a manifest written from values has a problem at line %zu: %s\n%s",
             problems.empty() ? 0 : problems[0].line,
             problems.empty() ? "" : problems[0].text.c_str(), w.text.c_str());
  const auto same = [&](bool ok, const char* what) {
    FUZZ_CHECK(ok, "%s read otherwise than written in\n%s", what, w.text.c_str());
  };
  same(m.base == ResolveBeside(path, w.base) && m.base_line == w.base_line, "base");
  same(m.output == ResolveBeside(path, w.output) && m.output_line == w.output_line, "output");
  same(w.patch ? m.patch == ResolveBeside(path, *w.patch) && m.patch_line == w.patch_line
               : m.patch.empty(),
       "patch");
  same(m.mode == ModeNamed(w.mode).value_or(ModeChoice::Auto), "mode");
  same(m.fill == w.fill.value_or(0xFF), "fill");
  same(m.reuse_rooms == w.reuse_rooms.value_or(false), "reuse_rooms");
  same(m.align == w.align.value_or(1), "align");
  same(m.checksum == w.checksum.value_or(""), "checksum");
  same(m.free.size() == w.free.size(), "the number of free ranges");
  for (std::size_t i = 0; i < w.free.size() && i < m.free.size(); ++i) {
    const FreeRange& f = m.free[i];
    same(f.start == w.free[i].start && f.end == w.free[i].end && f.fill == w.free[i].fill &&
             f.line == w.free[i].line,
         "a free range");
  }
  same(m.streams.size() == w.streams.size(), "the number of streams");
  for (std::size_t i = 0; i < w.streams.size() && i < m.streams.size(); ++i) {
    const ManifestStream& s = m.streams[i];
    const vokt::fuzz::WrittenStream& ws = w.streams[i];
    same(s.name == ws.name.value_or(ws.input) && s.offset == ws.offset &&
             s.input == ResolveBeside(path, ws.input) && s.room == ws.room &&
             s.mode == ModeNamed(ws.mode) && s.align == ws.align && s.line == ws.line,
         "a stream");
    same(s.pointers.size() == ws.pointers.size(), "the number of pointers");
    for (std::size_t j = 0; j < ws.pointers.size() && j < s.pointers.size(); ++j) {
      const ManifestPointer& p = s.pointers[j];
      const vokt::fuzz::WrittenPointer& wp = ws.pointers[j];
      same(p.at == wp.at && p.format != nullptr && p.format->name == wp.format &&
               p.base == wp.base.value_or(0) && p.check == wp.check.value_or(true) &&
               p.line == wp.line,
           "a pointer");
    }
  }
  Manifest checked = m;
  CheckManifest(checked, Files(), problems);
  for (const Problem& p : problems) FUZZ_CHECK(!p.text.empty(), "a problem without a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  ReadBackWritten(data, size);
  std::vector<Problem> problems;
  Manifest m = ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size),
                             "mods/m.toml", problems);
  const Bytes& base = BaseImage();
  CheckManifest(m, Files(), problems);
  for (const Problem& p : problems) FUZZ_CHECK(!p.text.empty(), "a problem without a text");
  if (!problems.empty()) return 0;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;  // rooms and free ranges
  for (const ManifestStream& s : m.streams) {
    FUZZ_CHECK(s.room && *s.room > 0 && s.offset + *s.room <= base.size(), "room of %s",
               s.name.c_str());
    taken.emplace_back(s.offset, s.offset + *s.room);
  }
  for (const FreeRange& f : m.free) {
    FUZZ_CHECK(f.start < f.end && f.end <= base.size(), "free range at line %zu", f.line);
    taken.emplace_back(f.start, f.end);
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      FUZZ_CHECK(!Overlap(taken[i].first, taken[i].second, taken[j].first, taken[j].second),
                 "spans %zu and %zu overlap", i, j);
    }
  }
  for (const ManifestStream& s : m.streams) {
    for (const ManifestPointer& p : s.pointers) {
      FUZZ_CHECK(p.format != nullptr && p.at + p.format->width <= base.size(), "pointer %zu",
                 p.line);
      for (const auto& [from, to] : taken) {
        FUZZ_CHECK(!Overlap(p.at, p.at + p.format->width, from, to), "pointer %zu in a span",
                   p.line);
      }
    }
  }

  // The build's steps, on inputs of the sizes the checks saw.
  std::vector<BuiltStream> built(m.streams.size());
  vokt::Codec codec;
  for (std::size_t i = 0; i < m.streams.size(); ++i) {
    const ManifestStream& s = m.streams[i];
    BuiltStream& b = built[i];
    b.plain = InputBytes(static_cast<std::size_t>(InputSize(s.input)), s.input);
    b.stream.resize(vokt::PackBound(b.plain.size()));
    const vokt::Result r =
        codec.Pack(b.plain.data(), b.plain.size(), b.stream.data(), b.stream.size());
    FUZZ_CHECK(r.ok(), "pack");
    b.stream.resize(r.written);
    b.needed = codec.PackedSize(b.stream.data(), b.stream.size()).consumed;
  }
  const PlacementResult placed = PlaceBuild(m, built);
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (!placed.at[i]) return 0;  // a build that refuses
  }
  const Bytes image = AssembleImage(m, base, built);
  const std::vector<std::string> wrong = VerifyImage(m, base, image, built);
  FUZZ_CHECK(wrong.empty(), "the assembled image fails its check: %s", wrong[0].c_str());
  return 0;
}
