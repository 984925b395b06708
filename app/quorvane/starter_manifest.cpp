// Writing the starter manifest (see starter_manifest.h).
#include "quorvane/starter_manifest.h"

#include <algorithm>
#include <cstdio>

#include "quorvane/offset_text.h"

namespace quorvane {

namespace {

// Doubtful matches listed for one stream; the rest are only counted.
constexpr std::size_t kMostDoubtfulListed = 8;

// The caller gives both forms because not each plural just adds an s: 1 gives "1 doubtful match",
// while 0 and 2 give "0 doubtful matches" and "2 doubtful matches".
std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string ByteText(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// One inline TOML table, on one line so that StreamBlock can put a single lead before it. A base
// of zero is left out.
std::string PointerTable(const vokt::engine::FoundPointer& p) {
  std::string text = "{ at = " + OffsetText(p.at) + ", format = \"" + p.reading.format->name + "\"";
  if (p.reading.base != 0) {
    // As wide as the pointer: 0x08000000 for a 32-bit one.
    char base[24];
    // Two hex digits for each byte of the pointer, so base 0x100 of a 2-byte format reads 0x0100.
    // The casts match what `*` and `ll` take from the argument list, and a full 64-bit value needs
    // 19 characters with its 0x and terminator, so it fits.
    std::snprintf(base, sizeof base, "0x%0*llX", static_cast<int>(2 * p.reading.format->width),
                  static_cast<unsigned long long>(p.reading.base));
    text += std::string(", base = ") + base;
  }
  return text + " }";
}

// The remark after a pointer in the manifest. A `table_entries` of zero marks a lone match, the
// same test PointerCounts uses, so the remarks and the heading's counts agree.
std::string HowSure(const vokt::engine::FoundPointer& p) {
  std::string text = p.table_entries > 0
                         ? "table: " + std::to_string(p.table_entries) + " pointers from " +
                               OffsetText(p.table_start) + ", every " +
                               std::to_string(p.table_stride) + " bytes"
                         : std::string("lone: in no table, confirm it");
  if (p.candidates > 1) text += "; " + std::to_string(p.candidates) + " candidates in all";
  return text;
}

// The [[stream]] block, each line prefixed by `lead` ("# " when it is left
// out).
std::string StreamBlock(const StarterStream& s,
                        const std::vector<const vokt::engine::FoundPointer*>& pointers,
                        const std::vector<const vokt::engine::FoundPointer*>& doubtful,
                        const std::string& lead) {
  // Each line below must start with `lead`, even those that are comments already: with "# " the
  // whole block is commented out, and a remark then begins "# # ". Taking one "# " off each line
  // gives back valid TOML with its remarks intact.
  std::string text = lead + "[[stream]]\n";
  text += lead + "offset   = " + OffsetText(s.found.offset) + "\n";
  text += lead + "input    = " + TomlString(s.input) + "\n";
  if (s.smallest) {
    text += lead + "mode     = \"smallest\"   # the packer that wrote it\n";
  }
  // With doubtful matches alone, neither this remark nor an empty array is written; the list of
  // doubtful ones further down speaks for itself.
  if (pointers.empty() && doubtful.empty()) {
    text += lead + "# no pointer to it found\n";
  } else if (!pointers.empty()) {
    text += lead + "pointers = [\n";
    for (const vokt::engine::FoundPointer* p : pointers) {
      // The comma has to come before the remark, since a # would swallow it. TOML allows a comma
      // after the last element of an array, so the last pointer needs no special case.
      text += lead + "  " + PointerTable(*p) + ",  # " + HowSure(*p) + "\n";
    }
    text += lead + "]\n";
  }
  if (!doubtful.empty()) {
    // This remark spans two lines, so `lead` is put in again after the line break in its middle.
    text += lead + "# " + Count(doubtful.size(), "doubtful match", "doubtful matches") +
            ", left out (no table here uses its format and base,\n" + lead +
            "# or it repeats one pattern): move those you confirm into pointers.\n";
    // With 11 doubtful matches, 8 are listed and the line after the loop says "and 3 more"; with
    // exactly 8 that line is left out.
    for (std::size_t i = 0; i < doubtful.size() && i < kMostDoubtfulListed; ++i) {
      text += lead + "#   " + PointerTable(*doubtful[i]) + ",\n";
    }
    if (doubtful.size() > kMostDoubtfulListed) {
      text += lead + "#   and " + std::to_string(doubtful.size() - kMostDoubtfulListed) + " more\n";
    }
  }
  return text;
}

}  // namespace

std::string PointerCounts(const vokt::engine::PointerSearch& search) {
  const auto inTables = static_cast<std::size_t>(
      std::count_if(search.pointers.begin(), search.pointers.end(),
                    [](const vokt::engine::FoundPointer& p) { return p.table_entries > 0; }));
  std::string text = Count(search.pointers.size(), "pointer", "pointers");
  // Without pointers the part in brackets would hold only zeros, so "0 pointers" stands alone.
  if (search.pointers.empty()) return text;
  return text + " (" + std::to_string(inTables) + " in " + Count(search.tables, "table", "tables") +
         ", " + std::to_string(search.pointers.size() - inTables) + " lone)";
}

std::vector<FillRun> FindFillRuns(std::span<const std::uint8_t> image,
                                  std::vector<std::pair<std::uint64_t, std::uint64_t>> busy,
                                  std::uint64_t least) {
  // The walk below goes through image and busy pieces side by side, which works only with the
  // pieces in order of their start.
  std::sort(busy.begin(), busy.end());
  std::vector<FillRun> runs;
  const auto keep = [&](std::uint64_t start, std::uint64_t end, std::uint8_t fill) {
    // `end > start` has to be tested first: when busy pieces overlap or reach past the run, `end`
    // can lie before `start`, and the unsigned difference would wrap to a huge length and pass as
    // long enough.
    if (end > start && end - start >= least) runs.push_back({start, end, fill});
  };
  std::size_t next = 0;  // the first busy piece that may reach past `at`
  for (std::uint64_t at = 0; at < image.size();) {
    std::uint64_t end = at + 1;
    while (end < image.size() && image[end] == image[at]) ++end;
    if (end - at >= least) {
      // Cut the run by every busy piece it touches.
      while (next < busy.size() && busy[next].second <= at) ++next;
      // With `least` 16, a run [100, 200) and busy pieces [120, 130) and [190, 210): the loop
      // keeps [100, 120) and [130, 190), then `from` is 210, so the call after the loop keeps
      // nothing.
      std::uint64_t from = at;
      for (std::size_t b = next; b < busy.size() && busy[b].first < end; ++b) {
        keep(from, std::min(busy[b].first, end), image[at]);
        // The maximum matters when a piece lies inside an earlier one: after [10, 30), a piece
        // [20, 25) must not pull `from` back to 25.
        from = std::max(from, busy[b].second);
      }
      keep(from, end, image[at]);
    }
    // The next run starts where this one ended, so each byte belongs to one run. `end` is at least
    // `at + 1`, so the loop moves on even over single bytes.
    at = end;
  }
  return runs;
}

std::string TomlString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, since a plain char may be signed: a byte of 0x80 or more would then be negative
    // and be taken for a control character below 0x20. Such bytes, as in UTF-8 names, pass through
    // as they are.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      static const char* digits = "0123456789ABCDEF";
      out += "\\u00";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string StarterManifestText(const StarterManifestParts& parts) {
  const vokt::engine::PointerSearch& search = parts.search;
  // Both lists hold pointers into `parts.search`, which outlives this call, and share the index of
  // `parts.streams`. Each match's `stream` must be below the number of streams, as it is used as a
  // subscript unchecked.
  std::vector<std::vector<const vokt::engine::FoundPointer*>> byStream(parts.streams.size());
  std::vector<std::vector<const vokt::engine::FoundPointer*>> doubtful(parts.streams.size());
  for (const vokt::engine::FoundPointer& p : search.pointers) byStream[p.stream].push_back(&p);
  for (const vokt::engine::FoundPointer& p : search.doubtful) doubtful[p.stream].push_back(&p);
  const auto rebuilt =
      static_cast<std::size_t>(std::count_if(parts.streams.begin(), parts.streams.end(),
                                             [](const StarterStream& s) { return s.rebuilds; }));

  std::string text;
  text += "# A starter manifest that quorvane init wrote for " + TomlString(parts.image) + " (" +
          std::to_string(parts.image_size) + " bytes):\n";
  // Only the streams written live are counted here.
  text += "# " + Count(rebuilt, "stream", "streams") + ", " + PointerCounts(search) + ", " +
          Count(parts.free.size(), "free range", "free ranges") + " to confirm.\n";
  if (!search.doubtful.empty()) {
    text += "# " + Count(search.doubtful.size(), "doubtful match is", "doubtful matches are") +
            " listed as comments under their streams.\n";
  }
  if (search.chance > 0) {
    text += "# " + Count(search.chance, "further match", "further matches") +
            " (lone in a width chance often matches in an image this size, or\n"
            "# a byte pattern matching one address over and over) " +
            (search.chance == 1 ? "is" : "are") + " not listed.\n";
  }
  text +=
      "# Built as it is, it makes an image identical to the base, byte for byte.\n"
      "# Before a stream moves, confirm its pointers: a table pointer is one of an\n"
      "# evenly spaced run of pointers to found streams; a lone one matched once\n"
      "# and may be chance. The free ranges are commented out: make sure the game\n"
      "# does not read them before you take the \"# \" away.\n";
  if (!parts.inputs_written) {
    text += "# The inputs are not there yet: " + parts.unpack_hint + "\n";
  }
  // These keys must come before the first [[free]] or [[stream]] header: in TOML a key after such
  // a header belongs to that table and no longer to the top level.
  text += "base   = " + TomlString(parts.base) + "\n";
  text += "output = " + TomlString(parts.output) + "\n";

  for (const FillRun& f : parts.free) {
    text += "\n# [[free]]                # " + std::to_string(f.end - f.start) + " bytes of " +
            ByteText(f.fill) + "\n";
    text += "# start = " + OffsetText(f.start) + "\n";
    text += "# end   = " + OffsetText(f.end) + "        # exclusive\n";
  }

  for (std::size_t i = 0; i < parts.streams.size(); ++i) {
    const StarterStream& s = parts.streams[i];
    text += "\n";
    if (!s.rebuilds) {
      text +=
          "# Neither packer writes this stream again byte for byte, so a build would\n"
          "# change its bytes: it is left out until you take the \"# \" away.\n";
    }
    // A stream that does not rebuild goes out whole with its pointers, but commented out, so that
    // the manifest as written leaves its bytes alone.
    text += StreamBlock(s, byStream[i], doubtful[i], s.rebuilds ? "" : "# ");
  }
  return text;
}

}  // namespace quorvane
