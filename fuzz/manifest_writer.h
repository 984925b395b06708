// Build manifests made from fuzz bytes: a structure of values first, then its
// TOML text, written in every way TOML allows to say the same thing (the
// four kinds of string with their escapes, numbers in four bases with digit
// separators, comments with quotes and non-ASCII in them, spacing), so that
// the manifest reader can be held to the structure field by field. Each
// value the text holds is one the reader must take without a problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vokt::fuzz {

// The bytes the structure and its spelling are drawn from; zeros once used up.
class Draw {
 public:
  Draw(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bit() { return (Byte() & 1) != 0; }
  // 0 to 2^40, mostly small.
  std::uint64_t Number() {
    const unsigned bytes = Byte() % 6;
    std::uint64_t n = 0;
    for (unsigned i = 0; i < bytes; ++i) n = n << 8 | Byte();
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct WrittenPointer {
  std::uint64_t at = 0;
  std::string format;
  std::optional<std::uint64_t> base;
  std::optional<bool> check;
  std::size_t line = 0;
};

struct WrittenStream {
  std::optional<std::string> name;
  std::uint64_t offset = 0;
  std::string input;
  std::optional<std::uint64_t> room;
  std::optional<std::string> mode;
  std::optional<std::uint64_t> align;
  std::vector<WrittenPointer> pointers;
  std::size_t line = 0;
};

struct WrittenFree {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::uint8_t> fill;
  std::size_t line = 0;
};

struct WrittenManifest {
  std::string base, output;
  std::optional<std::string> patch;
  std::optional<std::string> mode;
  std::optional<std::uint8_t> fill;
  std::optional<bool> reuse_rooms;
  std::optional<std::uint64_t> align;
  std::optional<std::string> checksum;
  std::vector<WrittenFree> free;
  std::vector<WrittenStream> streams;
  std::size_t base_line = 0, output_line = 0, patch_line = 0;
  std::string text;
};

namespace detail {

// Pieces of a text: plain characters, those TOML's strings treat specially,
// TOML's own punctuation, non-ASCII of 2, 3 and 4 bytes, and a few words.
inline const char* const kPieces[] = {"a", "b", "z", "0", "/", ".", "-", "_", " ", "\t", "\"", "'",
                                      "\\", "#", "=", "[", "]", "{", "}", ",", "\xC3\xA9",
                                      "\xE5\xAD\x97", "\xF0\x9F\x99\x82", "\n", "\x7F", "\x01",
                                      // Words the harness's input sizes react to.
                                      "empty", "huge", "missing"};

inline std::string Text(Draw& d) {
  std::string s;
  const unsigned n = 1 + d.Byte() % 10;
  for (unsigned i = 0; i < n; ++i) s += kPieces[d.Byte() % std::size(kPieces)];
  return s;
}

inline bool Has(const std::string& s, const char* any) {
  return s.find_first_of(any) != std::string::npos;
}

inline std::string Hex(std::uint32_t v, int digits) {
  std::string out;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += "0123456789ABCDEF"[(v >> shift) & 15];
  return out;
}

// The code point of the UTF-8 sequence at s[i], and its length.
inline std::size_t CodePoint(const std::string& s, std::size_t i, std::uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  cp = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return n;
}

// A basic string's body ("..." or """..."""): backslash and quote escaped,
// control characters as escapes (newline raw in a multi-line one), and
// non-ASCII raw or as \u / \U escapes, as `spell` says.
inline std::string BasicBody(const std::string& s, bool multi, std::uint8_t spell) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = CodePoint(s, i, cp);
    const char c = s[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += multi ? "\n" : "\\n";
    } else if (c == '\t') {
      out += (spell & 2) != 0 ? "\\t" : "\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "\\u" + Hex(cp, 4);
    } else if (cp >= 0x80 && (spell & 4) != 0) {
      out += cp > 0xFFFF ? "\\U" + Hex(cp, 8) : "\\u" + Hex(cp, 4);
    } else {
      out += s.substr(i, n);
    }
    i += n;
  }
  return out;
}

// The string in one of TOML's four forms, chosen by `spell` among those
// that can hold it. A multi-line string's newline right after its opening
// quotes is not part of it, so it gets one.
inline std::string Quote(const std::string& s, std::uint8_t spell) {
  const bool control = Has(s, "\x01\x7F");
  switch (spell % 4) {
    case 1:
      if (!Has(s, "'\n") && !control) return "'" + s + "'";
      break;
    case 2:
      return "\"\"\"\n" + BasicBody(s, true, spell) + "\"\"\"";
    case 3:
      if (!Has(s, "'") && !control) return "'''\n" + s + "'''";
      break;
    default:
      break;
  }
  return "\"" + BasicBody(s, false, spell) + "\"";
}

inline std::size_t Lines(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) n += c == '\n';
  return n;
}

inline std::string Digits(std::uint64_t v, unsigned base, bool separate) {
  if (v == 0) return "0";
  std::string out;
  for (unsigned k = 0; v != 0; ++k) {
    if (separate && k != 0 && k % 3 == 0) out.insert(out.begin(), '_');
    out.insert(out.begin(), "0123456789abcdef"[v % base]);
    v /= base;
  }
  return out;
}

// The number in decimal, hex (either case), octal or binary.
inline std::string NumberText(std::uint64_t v, std::uint8_t spell) {
  const bool separate = (spell & 4) != 0;
  switch (spell % 4) {
    case 1: {
      std::string h = Digits(v, 16, separate);
      if ((spell & 8) != 0) {
        for (char& c : h) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
      }
      return "0x" + h;
    }
    case 2:
      return "0o" + Digits(v, 8, separate);
    case 3:
      return "0b" + Digits(v, 2, separate);
    default:
      return Digits(v, 10, separate);
  }
}

}  // namespace detail

// Writes the manifest the bytes describe. Paths and names are never empty,
// numbers stay within what the reader takes, formats and modes are ones it
// knows; nothing is checked against an image.
class ManifestWriter {
 public:
  explicit ManifestWriter(Draw& d) : d_(d) {}

  WrittenManifest Write() {
    WrittenManifest m;
    Comment();
    m.base = detail::Text(d_);
    m.base_line = Key("base", String(m.base));
    m.output = detail::Text(d_);
    m.output_line = Key("output", String(m.output));
    if (d_.Bit()) {
      m.patch = detail::Text(d_);
      m.patch_line = Key("patch", String(*m.patch));
    }
    if (d_.Bit()) Key("mode", String(*(m.mode = Mode())));
    if (d_.Bit()) {
      m.fill = d_.Byte();
      Key("fill", Number(*m.fill));
    }
    if (d_.Bit()) {
      m.reuse_rooms = d_.Bit();
      Key("reuse_rooms", *m.reuse_rooms ? "true" : "false");
    }
    if (d_.Bit()) Key("align", Number(*(m.align = Align())));
    if (d_.Bit()) {
      static const char* const families[] = {"snes", "gb", "gba", "megadrive", "auto"};
      m.checksum = families[d_.Byte() % std::size(families)];
      Key("checksum", String(*m.checksum));
    }
    for (unsigned n = d_.Byte() % 3; n != 0; --n) {
      WrittenFree f;
      f.line = Line("[[free]]");
      f.start = d_.Number();
      f.end = d_.Number();
      Key("start", Number(f.start));
      Key("end", Number(f.end));
      if (d_.Bit()) {
        f.fill = d_.Byte();
        Key("fill", Number(*f.fill));
      }
      m.free.push_back(f);
    }
    for (unsigned n = 1 + d_.Byte() % 3; n != 0; --n) m.streams.push_back(Stream());
    m.text = std::move(text_);
    return m;
  }

 private:
  WrittenStream Stream() {
    WrittenStream s;
    s.line = Line("[[stream]]");
    if (d_.Bit()) {
      s.name = detail::Text(d_);
      Key("name", String(*s.name));
    }
    s.offset = d_.Number();
    Key("offset", Number(s.offset));
    s.input = detail::Text(d_);
    Key("input", String(s.input));
    if (d_.Bit()) {
      s.room = 1 + d_.Number();
      Key("room", Number(*s.room));
    }
    if (d_.Bit()) Key("mode", String(*(s.mode = Mode())));
    if (d_.Bit()) Key("align", Number(*(s.align = Align())));
    const unsigned pointers = d_.Byte() % 4;
    if (pointers != 0) {
      Line("pointers = [");
      for (unsigned i = 0; i < pointers; ++i) {
        static const char* const formats[] = {"le16", "be16", "le24",    "be24",
                                              "le32", "be32", "lorom24", "hirom24"};
        WrittenPointer p;
        p.at = d_.Number();
        p.format = formats[d_.Byte() % std::size(formats)];
        std::string entry = "{ at = " + Number(p.at) + ", format = " + String(p.format);
        if (d_.Bit()) {
          p.base = d_.Number() & 0xFFFFFFFFu;
          entry += ", base = " + Number(*p.base);
        }
        if (d_.Bit()) {
          p.check = d_.Bit();
          entry += *p.check ? ", check = true" : ", check = false";
        }
        p.line = Line(entry + " },");
        s.pointers.push_back(p);
      }
      Line("]");
    }
    return s;
  }

  // A power of two the reader takes: 1 to 2^24.
  std::uint64_t Align() { return std::uint64_t{1} << (d_.Byte() % 25); }

  std::string Mode() {
    static const char* const modes[] = {"greedy", "smallest", "auto"};
    return modes[d_.Byte() % 3];
  }

  std::string String(const std::string& s) { return detail::Quote(s, d_.Byte()); }
  std::string Number(std::uint64_t v) { return detail::NumberText(v, d_.Byte()); }

  // A comment, now and then, with the characters strings treat specially.
  void Comment() {
    if (d_.Byte() % 4 != 0) return;
    std::string c;
    for (unsigned n = 1 + d_.Byte() % 6; n != 0; --n) {
      const char* piece = detail::kPieces[d_.Byte() % std::size(detail::kPieces)];
      if (*piece != '\n' && *piece != '\x01' && *piece != '\x7F') c += piece;
    }
    text_ += " # " + c;
  }

  // Ends the line so far and starts `line`; returns the number of the line
  // it starts on.
  std::size_t Line(const std::string& line) {
    if (!text_.empty()) {
      Comment();
      text_ += '\n';
    }
    const std::size_t at = 1 + detail::Lines(text_);
    text_ += line;
    return at;
  }

  std::size_t Key(const char* key, const std::string& value) {
    static const char* const around[] = {" = ", "=", "\t=\t", "  =  "};
    return Line(std::string(key) + around[d_.Byte() % 4] + value);
  }

  Draw& d_;
  std::string text_;
};

}  // namespace vokt::fuzz
