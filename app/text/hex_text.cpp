/*
 * Converts between hexadecimal text and numbers. HexTextToInt first brings plain digits into the
 * "$" form, so ParseDollarHex is the single parser for both spellings; HexDigits goes the other
 * way.
 */
#include "text/hex_text.h"

#include "base/errors.h"

namespace vokt {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses "[blanks][+|-]$digits"; false for anything else.
bool ParseDollarHex(const std::string& text, std::uint32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] != '$') return false;
  ++i;
  if (i >= text.size()) return false;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const int d = HexValue(text[i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Testing after every digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap however many digits follow.
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<std::uint32_t>(v);
  // "-$1" becomes FFFFFFFF here, which the caller returns as -1.
  if (negative) value = 0u - value;
  return true;
}
}  // namespace

std::int32_t HexTextToInt(std::string_view text) {
  std::string marked(text);
  // A sign needs its own "$": "-1A" turns into "$-1A", which the parser refuses.
  if (marked.find('$') == std::string::npos) marked.insert(0, 1, '$');
  std::uint32_t value = 0;
  if (marked.size() >= 256 || !ParseDollarHex(marked, value)) {
    throw EVoktError("\"" + marked + "\" is an invalid integer");
  }
  return static_cast<std::int32_t>(value);
}

std::string HexDigits(std::uint64_t v, int minDigits) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The body runs once even for zero, which gives "0".
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  while (static_cast<int>(out.size()) < minDigits) out.insert(out.begin(), '0');
  return out;
}

}  // namespace vokt
