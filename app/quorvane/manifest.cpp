// Reading and checking a build manifest.
//
// The text is parsed by toml++ (header-only, used in this file alone), made
// ASCII first (toml_ascii.h). A
// syntax error stops the reading there, as TOML cannot be read past one;
// everything else is a problem collected with its line, and the reading goes
// on, so one run shows every mistake of a hand-written file. Each table's
// keys are read from a list of the keys it knows: anything else is a
// problem, since a misspelt key ("ofset") silently ignored would build the
// wrong image.
//
// The checks against the image sort the rooms, free ranges and pointers by
// their start and compare neighbours, so a manifest of thousands of streams
// is checked in a moment; a problem names both parties and their lines.
#include "quorvane/manifest.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "quorvane/offset_text.h"
#include "quorvane/parallel.h"
#include "quorvane/toml_ascii.h"
#include "text/suggest.h"
#include "text/wording.h"
#include "vokt/codec.hpp"

namespace quorvane {

namespace {
// Offsets and sizes beyond this are refused: no image holds them, and
// sums of two of them stay far from overflowing.
constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << 40;
constexpr std::uint64_t kMaxAlign = std::uint64_t{1} << 24;

std::string Hex(std::uint64_t v) { return OffsetText(v); }

std::size_t LineOf(const toml::node& node) { return node.source().begin.line; }

using vokt::Quoted;

class Reader {
 public:
  Reader(const std::string& path, std::vector<Problem>& problems)
      : path_(path), problems_(problems) {}

  void Fail(std::size_t line, std::string text) { problems_.push_back({line, std::move(text)}); }

  // Calls `take(key, value)` for each key of the table; a key that `take`
  // does not know is reported with the list of those it does, or, when it
  // is a near miss of one, with that key alone. The keys so named are kept:
  // the table's "needs KEY" problems leave them out (Missing), as the one
  // problem of a misspelt key is its spelling.
  template <typename Take>
  void Keys(const toml::table& table, const char* where, const char* known, Take take) {
    std::vector<std::string> choices;
    for (std::string_view rest = known; !rest.empty();) {
      const std::size_t comma = rest.find(", ");
      choices.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    for (auto&& [key, value] : table) {
      if (take(key.str(), value)) continue;
      const std::optional<std::string> closest = vokt::Closest(key.str(), choices);
      if (closest && table.get(*closest) == nullptr) {
        Fail(key.source().begin.line, "unknown key " + Quoted(key.str()) + " in " + where +
                                          ": did you mean " + Quoted(*closest) + "?");
        meant_.emplace_back(&table, *closest);
      } else {
        Fail(key.source().begin.line,
             "unknown key " + Quoted(key.str()) + " in " + where + " (known: " + known + ")");
      }
    }
  }

  // Whether a "needs KEY" problem is due: the key is absent from the table
  // and no misspelling of it was reported already.
  bool Missing(const toml::table& table, const std::string& key) const {
    return table.get(key) == nullptr &&
           std::find(meant_.begin(), meant_.end(), std::make_pair(&table, key)) == meant_.end();
  }

  std::optional<std::uint64_t> Number(const toml::node& node, std::string_view key,
                                      std::uint64_t most = kMaxOffset) {
    const auto* v = node.as_integer();
    if (v == nullptr) {
      Fail(LineOf(node), Quoted(key) + " must be a whole number (decimal, or hex as 0x2000)");
      return std::nullopt;
    }
    const std::int64_t n = v->get();
    if (n < 0 || static_cast<std::uint64_t>(n) > most) {
      Fail(LineOf(node), Quoted(key) + " is " + std::to_string(n) + ": it must be 0 to " +
                             std::to_string(most) + " (" + Hex(most) + ")");
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(n);
  }

  // The value of a number written in decimal read as hexadecimal, for a
  // hint where the decimal reading finds nothing: "offset = 2000" is 2000,
  // and the user may have meant 0x2000 as a command line would read it.
  static std::optional<std::uint64_t> AsHex(const toml::node& node) {
    const auto* v = node.as_integer();
    if (v == nullptr || v->flags() != toml::value_flags::none || v->get() < 10) {
      return std::nullopt;
    }
    const std::string digits = std::to_string(v->get());
    if (digits.size() > 15) return std::nullopt;
    const std::uint64_t hex = std::stoull(digits, nullptr, 16);
    if (hex > kMaxOffset) return std::nullopt;
    return hex;
  }

  std::optional<std::uint8_t> Byte(const toml::node& node, std::string_view key) {
    const auto n = Number(node, key, 255);
    if (!n) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
  }

  std::optional<std::string> Text(const toml::node& node, std::string_view key) {
    const auto* v = node.as_string();
    if (v == nullptr || v->get().empty()) {
      Fail(LineOf(node), Quoted(key) + " must be a text in quotes, not empty");
      return std::nullopt;
    }
    return v->get();
  }

  std::optional<std::string> Path(const toml::node& node, std::string_view key) {
    const auto text = Text(node, key);
    if (!text) return std::nullopt;
    return ResolveBeside(path_, *text);
  }

  // Whether a path as written leads outside the manifest's folder:
  // absolute, or climbing above the folder with "..".
  static bool Outside(const toml::node& node) {
    const auto* v = node.as_string();
    if (v == nullptr || v->get().empty()) return false;
    const std::string& text = v->get();
    const std::filesystem::path p(std::u8string(text.begin(), text.end()));
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return true;
    int depth = 0;
    for (const std::filesystem::path& part : p.lexically_normal()) {
      if (part == "..") {
        if (--depth < 0) return true;
      } else if (part != "." && !part.empty()) {
        ++depth;
      }
    }
    return false;
  }

  std::optional<bool> Flag(const toml::node& node, std::string_view key) {
    const auto* v = node.as_boolean();
    if (v == nullptr) {
      Fail(LineOf(node), Quoted(key) + " must be true or false");
      return std::nullopt;
    }
    return v->get();
  }

  // A power of two, up to 16 MiB: the boundary moved streams start on.
  std::optional<std::uint64_t> Align(const toml::node& node) {
    const auto n = Number(node, "align", kMaxAlign);
    if (!n) return std::nullopt;
    if (*n == 0 || (*n & (*n - 1)) != 0) {
      problems_.push_back({LineOf(node),
                           "\"align\" is " + std::to_string(*n) +
                               ": it must be a power of two (1, 2, 4, 8, ... up to " +
                               std::to_string(kMaxAlign) + ")",
                           node.source().begin.column});
      return std::nullopt;
    }
    return n;
  }

  std::optional<ModeChoice> Mode(const toml::node& node) {
    const auto text = Text(node, "mode");
    if (!text) return std::nullopt;
    if (const std::optional<ModeChoice> mode = vokt::engine::InsertModeFromName(*text)) return mode;
    Fail(LineOf(node), "mode " + Quoted(*text) + " is none of greedy, smallest, auto");
    return std::nullopt;
  }

  // The elements of an array of tables ([[free]], [[stream]], pointers).
  template <typename Each>
  void Tables(const toml::node& node, std::string_view key, Each each) {
    const auto* array = node.as_array();
    if (array == nullptr) {
      Fail(LineOf(node), Quoted(key) + " must be a list of tables ([[" + std::string(key) +
                             "]] sections, or [ { ... }, ... ])");
      return;
    }
    for (const toml::node& element : *array) {
      const auto* table = element.as_table();
      if (table == nullptr) {
        Fail(LineOf(element), "each entry of " + Quoted(key) + " must be a table");
        continue;
      }
      each(*table);
    }
  }

  FreeRange Free(const toml::table& table) {
    FreeRange range;
    range.line = LineOf(table);
    bool start = false, end = false;
    int read = 0;  // of start and end, those that are numbers
    Keys(table, "[[free]]", "start, end, fill", [&](std::string_view k, const toml::node& v) {
      if (k == "start") {
        if (auto n = Number(v, k)) {
          range.start = *n;
          ++read;
        }
        start = true;
      } else if (k == "end") {
        if (auto n = Number(v, k)) {
          range.end = *n;
          ++read;
        }
        end = true;
      } else if (k == "fill") {
        range.fill = Byte(v, k);
      } else {
        return false;
      }
      return true;
    });
    if (Missing(table, "start") || Missing(table, "end")) {
      Fail(range.line, "a [[free]] range needs both \"start\" and \"end\"");
    }
    range.located = start && end && read == 2;
    return range;
  }

  ManifestPointer Pointer(const toml::table& table) {
    ManifestPointer p;
    p.line = LineOf(table);
    p.located = false;
    bool at = false;
    Keys(table, "a pointer", "at, format, base, check",
         [&](std::string_view k, const toml::node& v) {
           if (k == "at") {
             if (auto n = Number(v, k)) {
               p.at = *n;
               p.located = true;
               p.at_as_hex = AsHex(v);
             }
             at = true;
           } else if (k == "format") {
             if (auto name = Text(v, k)) {
               p.format = vokt::FindPointerFormat(*name);
               if (p.format == nullptr) {
                 Fail(LineOf(v), "pointer format " + Quoted(*name) + " is none of " +
                                     vokt::PointerFormatNames());
               }
             }
           } else if (k == "base") {
             if (auto n = Number(v, k, 0xFFFFFFFF)) p.base = *n;
           } else if (k == "check") {
             if (auto b = Flag(v, k)) p.check = *b;
           } else {
             return false;
           }
           return true;
         });
    if (!at && Missing(table, "at"))
      Fail(p.line, "a pointer needs \"at\", the offset of its bytes");
    if (p.format == nullptr && Missing(table, "format")) {
      Fail(p.line, "a pointer needs \"format\" (" + vokt::PointerFormatNames() + ")");
    }
    return p;
  }

  // text = { table = "game.tbl", pointers = { at, count, format, base } }
  ManifestText TextOf(const toml::node& node) {
    ManifestText t;
    t.line = LineOf(node);
    const auto* table = node.as_table();
    if (table == nullptr) {
      Fail(t.line, "\"text\" must be a table: { table = \"game.tbl\", pointers = { ... } }");
      return t;
    }
    Keys(*table, "text", "table, pointers", [&](std::string_view k, const toml::node& v) {
      if (k == "table") {
        if (auto p = Path(v, k)) t.table = *p;
      } else if (k == "pointers") {
        const auto* pt = v.as_table();
        if (pt == nullptr) {
          Fail(LineOf(v), "\"pointers\" of a text must be a table: { at, count, format, base }");
          return true;
        }
        vokt::text::PointerTable p;
        bool at = false, count = false;
        Keys(*pt, "the text's pointers", "at, count, format, base",
             [&](std::string_view pk, const toml::node& pv) {
               if (pk == "at") {
                 if (auto n = Number(pv, pk)) p.at = *n;
                 at = true;
               } else if (pk == "count") {
                 if (auto n = Number(pv, pk, 0xFFFFFFFF)) p.count = static_cast<std::uint32_t>(*n);
                 count = true;
               } else if (pk == "format") {
                 if (auto name = Text(pv, pk)) {
                   p.format = vokt::text::FindPointerFormat(*name);
                   if (p.format == nullptr) {
                     Fail(LineOf(pv), "pointer format " + Quoted(*name) + " is none of " +
                                          vokt::text::PointerFormatNames());
                   }
                 }
               } else if (pk == "base") {
                 if (auto n = Number(pv, pk)) p.base = *n;
               } else {
                 return false;
               }
               return true;
             });
        if (!at || !count || pt->get("format") == nullptr) {
          if (Missing(*pt, "at") || Missing(*pt, "count") || Missing(*pt, "format")) {
            Fail(LineOf(v), "the pointers of a text need \"at\", \"count\" and \"format\"");
          }
        } else if (p.format != nullptr) {
          t.pointers = p;
        }
      } else {
        return false;
      }
      return true;
    });
    if (Missing(*table, "table")) Fail(t.line, "a text needs \"table\", its table file");
    return t;
  }

  ManifestStream Stream(const toml::table& table) {
    ManifestStream s;
    s.line = LineOf(table);
    s.located = false;
    bool offset = false;
    Keys(table, "[[stream]]", "name, offset, input, room, mode, align, pointers, text",
         [&](std::string_view k, const toml::node& v) {
           if (k == "name") {
             if (auto t = Text(v, k)) s.name = *t;
           } else if (k == "offset") {
             if (auto n = Number(v, k)) {
               s.offset = *n;
               s.located = true;
               s.offset_as_hex = AsHex(v);
             }
             offset = true;
           } else if (k == "input") {
             if (auto p = Path(v, k)) s.input = *p;
             if (s.name.empty() && v.as_string() != nullptr) s.name = v.as_string()->get();
           } else if (k == "room") {
             if (auto n = Number(v, k)) {
               if (*n == 0) {
                 Fail(LineOf(v), "\"room\" must be at least 1 byte");
               } else {
                 s.room = *n;
               }
             }
           } else if (k == "mode") {
             s.mode = Mode(v);
           } else if (k == "align") {
             s.align = Align(v);
           } else if (k == "pointers") {
             Tables(v, k, [&](const toml::table& t) { s.pointers.push_back(Pointer(t)); });
           } else if (k == "text") {
             s.text = TextOf(v);
           } else {
             return false;
           }
           return true;
         });
    if (!offset && Missing(table, "offset")) {
      Fail(s.line, "a [[stream]] needs \"offset\", where it is in the base image");
    }
    if (Missing(table, "input")) {
      Fail(s.line, "a [[stream]] needs \"input\", the file whose bytes it packs");
    }
    return s;
  }

  void Top(const toml::table& table, Manifest& m) {
    Keys(table, "the manifest",
         "base, output, patch, mode, fill, reuse_rooms, align, checksum, free, stream",
         [&](std::string_view k, const toml::node& v) {
           if (k == "base") {
             if (auto p = Path(v, k)) m.base = *p;
             m.base_line = LineOf(v);
           } else if (k == "output") {
             if (auto p = Path(v, k)) m.output = *p;
             m.output_outside = Outside(v);
             m.output_line = LineOf(v);
           } else if (k == "patch") {
             if (auto p = Path(v, k)) m.patch = *p;
             m.patch_outside = Outside(v);
             m.patch_line = LineOf(v);
           } else if (k == "mode") {
             if (auto mode = Mode(v)) m.mode = *mode;
           } else if (k == "fill") {
             if (auto b = Byte(v, k)) m.fill = *b;
           } else if (k == "reuse_rooms") {
             if (auto b = Flag(v, k)) m.reuse_rooms = *b;
           } else if (k == "align") {
             if (auto a = Align(v)) m.align = *a;
           } else if (k == "checksum") {
             m.checksum_line = LineOf(v);
             if (auto name = Text(v, k)) {
               if (*name == "auto" || vokt::engine::HeaderFamilyFromName(*name)) {
                 m.checksum = *name;
               } else {
                 Fail(LineOf(v), "checksum " + Quoted(*name) + " is none of " +
                                     vokt::engine::HeaderFamilyNames() + ", auto");
               }
             }
           } else if (k == "free") {
             Tables(v, k, [&](const toml::table& t) { m.free.push_back(Free(t)); });
           } else if (k == "stream") {
             Tables(v, k, [&](const toml::table& t) { m.streams.push_back(Stream(t)); });
           } else {
             return false;
           }
           return true;
         });
    if (Missing(table, "base")) Fail(0, "the manifest needs \"base\", the image to start from");
    if (Missing(table, "output")) Fail(0, "the manifest needs \"output\", the image to make");
    if (Missing(table, "stream")) Fail(0, "the manifest has no [[stream]]");
  }

 private:
  const std::string& path_;
  std::vector<Problem>& problems_;
  std::vector<std::pair<const toml::table*, std::string>> meant_;  // see Keys
};

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':';  // C:\ and C:/ (and C:name, which is no better)
}

// Something that takes bytes of the image, for the overlap checks.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string what;  // "the room of stream "x" (line 12)"
  std::size_t line = 0;
  bool room = false;
};

// Reports each pair of spans that share bytes. Sorted by start, a span
// overlaps a later one exactly when that one starts before the furthest end
// seen so far; the span holding that end is named. With `skipRooms`, two
// rooms are not compared (they were already).
void ReportOverlaps(std::vector<Span> spans, std::vector<Problem>& problems,
                    bool skipRooms = false) {
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  std::size_t furthest = 0;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const Span& before = spans[furthest];
    if (spans[i].start < before.end && !(skipRooms && spans[i].room && before.room)) {
      problems.push_back({spans[i].line, spans[i].what + " overlaps " + before.what + " at " +
                                             Hex(spans[i].start)});
    }
    if (spans[i].end > spans[furthest].end) furthest = i;
  }
}

std::string RoomOf(const ManifestStream& s) {
  return "the room of stream " + Quoted(s.name) + " (line " + std::to_string(s.line) + ")";
}
// "; a hexadecimal number is written 0x2A00" when the line that is not
// TOML gives a key a bare hexadecimal number ("offset = 2A00", "at = $100"),
// as a command line would take it; else empty.
std::string HexHint(const std::string& text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < line && start != std::string::npos; ++n) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  std::string_view rest(text);
  rest = rest.substr(start, text.find('\n', start) - start);
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return {};
  rest = rest.substr(equals + 1);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  while (!rest.empty() && (blank(rest.back()) || rest.back() == '\r')) rest.remove_suffix(1);
  const bool dollar = rest.starts_with('$');
  if (dollar) rest.remove_prefix(1);
  const bool hex = !rest.empty() && rest.size() <= 16 &&
                   rest.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  const bool letters = rest.find_first_of("abcdefABCDEF") != std::string_view::npos;
  if (!hex || (!dollar && !letters)) return {};
  return "; a hexadecimal number is written 0x" + std::string(rest);
}
}  // namespace

std::string ResolveBeside(const std::string& manifest, const std::string& path) {
  if (IsAbsolute(path)) return path;
  const std::size_t slash = manifest.find_last_of("/\\");
  if (slash == std::string::npos) return path;
  return manifest.substr(0, slash + 1) + path;
}

Manifest ParseManifest(std::string_view text, const std::string& path,
                       std::vector<Problem>& problems) {
  Manifest m;
  Reader reader(path, problems);
  AsciiTomlFault fault;
  const std::optional<std::string> ascii = AsciiToml(text, fault);
  if (!ascii) {
    reader.Fail(fault.line, "not TOML: " + fault.text);
    return m;
  }
  toml::table table;
  try {
    table = toml::parse(*ascii, path);
  } catch (const toml::parse_error& e) {
    const std::size_t line = e.source().begin.line;
    reader.Fail(line, "not TOML: " + std::string(e.description()) + HexHint(*ascii, line));
    return m;
  }
  reader.Top(table, m);
  return m;
}

void CheckManifest(Manifest& m, const BuildFiles& files, std::vector<Problem>& problems) {
  auto fail = [&](std::size_t line, std::string text) {
    problems.push_back({line, std::move(text)});
  };
  const std::uint64_t size = files.base_size;
  std::vector<Span> spans;  // rooms and free ranges: none may share a byte
  std::vector<Span> pointers;

  // The length of the clean stream at each offset without a room, found on
  // several threads: decoding is most of the checks' time.
  struct Decoder {
    vokt::Codec codec;
    std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(vokt::kMaxUnpackedSize);
  };
  std::vector<std::size_t> found(m.streams.size(), 0);  // 0: none
  // Whether a clean stream starts where the offset's decimal digits, read
  // as hexadecimal, point, for an offset that finds none.
  std::vector<char> hexFound(m.streams.size(), 0);
  const auto streamAt = [&](Decoder& d, std::uint64_t offset) -> std::size_t {
    const std::size_t left =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, vokt::kMaxPackedSize));
    const std::uint8_t* at = files.base + offset;
    const vokt::Result header = vokt::UnpackedSize(at, left);
    const vokt::Result u = d.codec.Unpack(at, left, d.plain.data(), d.plain.size());
    return header.ok() && u.ok() && u.written != 0 && u.written == header.written ? u.consumed : 0;
  };
  ForEachInParallel<Decoder>(m.streams.size(), files.threads, [&](Decoder& d, std::size_t i) {
    const ManifestStream& s = m.streams[i];
    if (s.room || !s.located || s.offset >= size) return;
    if (files.known_room) {
      if (const std::optional<std::size_t> known = files.known_room(s.offset)) {
        found[i] = *known;
        return;
      }
    }
    found[i] = streamAt(d, s.offset);
    if (found[i] == 0 && s.offset_as_hex && *s.offset_as_hex < size) {
      hexFound[i] = streamAt(d, *s.offset_as_hex) != 0;
    }
  });

  std::vector<std::string> names;
  for (std::size_t i = 0; i < m.streams.size(); ++i) {
    ManifestStream& s = m.streams[i];
    names.push_back(s.name);
    if (!s.located) continue;  // its offset is already a problem of its own
    if (s.offset >= size) {
      fail(s.line, "stream " + Quoted(s.name) + " is at " + Hex(s.offset) +
                       ", at or past the end of the base image (" + std::to_string(size) +
                       " bytes)");
      continue;
    }
    if (!s.room) {
      if (found[i] == 0) {
        fail(s.line, "no clean packed stream at " + Hex(s.offset) + " for stream " +
                         Quoted(s.name) + ": check \"offset\", or give \"room\"" +
                         (hexFound[i] ? "; \"offset = " + std::to_string(s.offset) +
                                            "\" is read as decimal, and a stream starts at " +
                                            Hex(*s.offset_as_hex) + ": write offset = " +
                                            Hex(*s.offset_as_hex) + " if that one is meant"
                                      : ""));
        continue;
      }
      s.room = found[i];
      if (files.found_room) files.found_room(s.offset, found[i]);
    }
    if (*s.room > size - s.offset) {
      fail(s.line, "the room of stream " + Quoted(s.name) + " (" + std::to_string(*s.room) +
                       " bytes from " + Hex(s.offset) + ") runs past the end of the base image (" +
                       std::to_string(size) + " bytes)");
      continue;
    }
    spans.push_back({s.offset, s.offset + *s.room, RoomOf(s), s.line, true});
  }
  ReportOverlaps(spans, problems);

  std::sort(names.begin(), names.end());
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i] == names[i - 1] && (i == 1 || names[i] != names[i - 2])) {
      std::string lines;
      for (const ManifestStream& s : m.streams) {
        if (s.name == names[i]) lines += (lines.empty() ? "" : ", ") + std::to_string(s.line);
      }
      fail(0, "more than one stream is named " + Quoted(names[i]) + " (lines " + lines +
                  "): give each its own \"name\"");
    }
  }

  std::vector<Span> rangesAndRooms = spans;
  for (const FreeRange& f : m.free) {
    if (!f.located) continue;
    const std::string what = "the free range " + Hex(f.start) + "-" + Hex(f.end) + " (line " +
                             std::to_string(f.line) + ")";
    if (f.end <= f.start) {
      fail(f.line, what + " is empty: \"end\" is exclusive and must be above \"start\"");
      continue;
    }
    if (f.end > size) {
      fail(f.line,
           what + " runs past the end of the base image (" + std::to_string(size) + " bytes)");
      continue;
    }
    rangesAndRooms.push_back({f.start, f.end, what, f.line});
  }
  ReportOverlaps(rangesAndRooms, problems, /*skipRooms=*/true);

  for (const ManifestStream& s : m.streams) {
    if (!s.located) continue;
    for (const ManifestPointer& p : s.pointers) {
      if (p.format == nullptr || !p.located) continue;
      const std::string what = "the pointer at " + Hex(p.at) + " of stream " + Quoted(s.name) +
                               " (line " + std::to_string(p.line) + ")";
      if (p.at >= size || p.format->width > size - p.at) {
        fail(p.line, what + " is not inside the base image (" + std::to_string(size) + " bytes)");
        continue;
      }
      pointers.push_back({p.at, p.at + p.format->width, what, p.line});
      const std::optional<std::uint64_t> old = PointerAddress(*p.format, s.offset, p.base);
      if (!old) {
        fail(p.line, what + ": a " + p.format->name + " pointer with base " + Hex(p.base) +
                         " cannot hold the address of " + Hex(s.offset));
        continue;
      }
      if (p.check && s.offset < size) {
        const std::uint64_t holds = DecodePointer(*p.format, files.base + p.at);
        if (holds != *old) {
          const std::optional<std::uint64_t> hex = p.at_as_hex;
          const bool hexHolds = hex && *hex < size && p.format->width <= size - *hex &&
                                DecodePointer(*p.format, files.base + *hex) == *old;
          fail(p.line, what + " holds " + Hex(holds) + ", not " + Hex(*old) + ", the address of " +
                           Hex(s.offset) +
                           ": check \"at\", \"format\" and \"base\" (or set check = false)" +
                           (hexHolds ? "; \"at = " + std::to_string(p.at) +
                                           "\" is read as decimal, and the bytes at " + Hex(*hex) +
                                           " hold that address: write at = " + Hex(*hex) +
                                           " if they are meant"
                                     : ""));
        }
      }
    }
  }
  ReportOverlaps(pointers, problems);
  // A pointer in a room or a free range would be written over by a stream.
  for (const Span& p : pointers) {
    for (const Span& r : rangesAndRooms) {
      if (p.start < r.end && r.start < p.end) {
        problems.push_back({p.line, p.what + " is inside " + r.what});
      }
    }
  }

  for (const ManifestStream& s : m.streams) {
    if (s.input.empty()) continue;
    const std::int64_t n = files.input_size ? files.input_size(s.input) : -1;
    if (n < 0) {
      fail(s.line, "the input of stream " + Quoted(s.name) + ", " + Quoted(s.input) +
                       ", is missing (or is not a file)");
    } else if (!s.text && (n == 0 || static_cast<std::uint64_t>(n) > vokt::kMaxUnpackedSize)) {
      fail(s.line, "the input of stream " + Quoted(s.name) + ", " + Quoted(s.input) + ", has " +
                       std::to_string(n) + " bytes: a packed stream holds 1 to 65535");
    }
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
}

}  // namespace quorvane
