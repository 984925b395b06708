// One pass over the bytes with the few states TOML's lexing needs to know
// where strings and comments are: outside, in a comment, in each of the four
// kinds of string. Literal strings become basic ones, so the characters that
// are special there (backslash, double quote) are escaped as they go.
#include "quorvane/toml_ascii.h"

#include "text/hex_text.h"

namespace quorvane {

namespace {
enum class In { Plain, Comment, Basic, MultiBasic, Literal, MultiLiteral };

// The code point of the UTF-8 sequence at text[i], and its length; 0 when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string Escape(char32_t cp) {
  const bool wide = cp > 0xFFFF;
  return (wide ? "\\U" : "\\u") + vokt::HexDigits(cp, wide ? 8 : 4);
}

// The length of the run of `quote` at text[i] (0 when none).
std::size_t Run(std::string_view text, std::size_t i, char quote) {
  std::size_t n = 0;
  while (i + n < text.size() && text[i + n] == quote) ++n;
  return n;
}
}  // namespace

std::optional<std::string> AsciiToml(std::string_view text, AsciiTomlFault& fault) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t line = 1;
  In in = In::Plain;
  auto fail = [&](std::string why) {
    fault = {line, std::move(why)};
    return std::nullopt;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool high = static_cast<unsigned char>(c) >= 0x80;
    char32_t cp = 0;
    std::size_t len = 0;
    if (high && (len = DecodeUtf8(text, i, cp)) == 0) return fail("these bytes are not UTF-8");
    if (c == '\n') ++line;
    switch (in) {
      case In::Plain:
        if (high) return fail("a character beyond ASCII outside quotes");
        if (c == '#') {
          in = In::Comment;
        } else if (Run(text, i, '"') >= 3 || Run(text, i, '\'') >= 3) {
          in = c == '"' ? In::MultiBasic : In::MultiLiteral;
          out += "\"\"\"";
          i += 3;
          continue;
        } else if (c == '"' || c == '\'') {
          in = c == '"' ? In::Basic : In::Literal;
          out += '"';
          ++i;
          continue;
        }
        out += c;
        ++i;
        continue;
      case In::Comment:
        if (c == '\n') in = In::Plain;
        out += high ? '?' : c;
        i += high ? len : 1;
        continue;
      case In::Basic:
      case In::MultiBasic:
        if (c == '\\' && i + 1 < text.size()) {
          if (static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            return fail("a backslash before a character beyond ASCII is no escape");
          }
          if (text[i + 1] == '\n') ++line;
          out.append(text.substr(i, 2));
          i += 2;
          continue;
        }
        if (in == In::MultiBasic && Run(text, i, '"') >= 3) {
          // A closing """ may follow up to two quotes of the string itself.
          const std::size_t n = std::min<std::size_t>(Run(text, i, '"'), 5);
          out.append(n, '"');
          i += n;
          in = In::Plain;
          continue;
        }
        if (in == In::Basic && (c == '"' || c == '\n')) in = In::Plain;
        break;
      case In::Literal:
      case In::MultiLiteral:
        if (in == In::MultiLiteral && Run(text, i, '\'') >= 3) {
          const std::size_t n = std::min<std::size_t>(Run(text, i, '\''), 5);
          out.append(n - 3, '\'');
          out += "\"\"\"";
          i += n;
          in = In::Plain;
          continue;
        }
        if (in == In::Literal && c == '\'') {
          out += '"';
          ++i;
          in = In::Plain;
          continue;
        }
        if (in == In::Literal && c == '\n') in = In::Plain;
        if (c == '\\' || c == '"') {
          out += '\\';
          out += c;
          ++i;
          continue;
        }
        break;
    }
    // A character of a string.
    if (high) {
      out += Escape(cp);
      i += len;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace quorvane
