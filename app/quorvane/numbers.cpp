// Numbers as users type them (see numbers.h).
#include "quorvane/numbers.h"

#include <cctype>
#include <limits>
#include <optional>

#include "quorvane/errors.h"

namespace quorvane {

namespace {
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Something must follow the prefix: a bare "0x" does not count as one, so both parsers then stop
// at its "x" and refuse it.
bool HasHexPrefix(const std::string& text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Standard input to its end, at most `limit` bytes kept. Refused when there
// is none to read (closed at start-up) or it is a terminal: a program reading

// "[blanks][+][$ or 0x]digits", hexadecimal, up to 64 bits.
std::optional<std::uint64_t> ParseHexNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The order is fixed: blanks, one "+", then one prefix. A blank after the "+" reaches the digit
  // loop and is refused, as is "$0x10".
  if (i < text.size() && text[i] == '+') ++i;
  if (i < text.size() && text[i] == '$') {
    ++i;
  } else if (HasHexPrefix(text.substr(i))) {
    i += 2;
  }
  // Without this, an empty text or a lone "+" or "$" would read as offset 0.
  if (i >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    // Once any of the top four bits is set, another shift would lose them, so a further digit is
    // refused. The test looks at the value, not the digit count: leading zeros are free, and
    // FFFFFFFFFFFFFFFF passes because only 60 bits are in use before its last digit. Trailing
    // blanks fail here too.
    if (!IsHexDigit(text[i]) || value >> 60 != 0) return std::nullopt;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    value = value << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}
}  // namespace

std::uint64_t ParseOffset(const std::string& text) {
  const std::optional<std::uint64_t> value = ParseHexNumber(text);
  if (!value) {
    throw UsageError("offset \"" + text +
                     "\" is not a hexadecimal number up to FFFFFFFFFFFFFFFF (e.g. DFC4, $DFC4, "
                     "0xDFC4)");
  }
  return *value;
}

std::uint8_t ParseByteValue(const std::string& text, const char* option) {
  const std::optional<std::uint64_t> value = ParseHexNumber(text);
  // The range is tested on the full 64 bits, before the cast below could cut 0x100 down to 0.
  if (!value || *value > 0xFF) {
    throw UsageError(std::string(option) + " \"" + text +
                     "\" is not a byte value from 00 to FF (hexadecimal, as offsets: 2A, $2A, "
                     "0x2A)");
  }
  return static_cast<std::uint8_t>(*value);
}

std::uint64_t ParseCount(const std::string& text, const char* option, std::uint64_t least,
                         std::uint64_t most) {
  // Unlike offsets, a count takes no blanks, "+" or "$", and without "0x" its digits are decimal:
  // "10" is ten here but sixteen to ParseHexNumber.
  const bool hex = HasHexPrefix(text);
  const std::string digits = hex ? text.substr(2) : text;
  std::uint64_t value = 0;
  bool ok = !digits.empty() && digits.size() <= 16;
  for (const char c : digits) {
    if (!ok) break;
    if (hex ? !IsHexDigit(c) : std::isdigit(static_cast<unsigned char>(c)) == 0) {
      ok = false;
      break;
    }
    const unsigned d =
        std::isdigit(static_cast<unsigned char>(c)) != 0
            ? static_cast<unsigned>(c - '0')
            : static_cast<unsigned>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
    const std::uint64_t base = hex ? 16 : 10;
    // The bound is rearranged from value * base + d so that the test itself cannot wrap.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
      ok = false;
      break;
    }
    value = value * base + d;
  }
  if (!ok || value < least || value > most) {
    throw UsageError(std::string(option) + " \"" + text + "\" is not a number from " +
                     std::to_string(least) + " to " + std::to_string(most) +
                     " (decimal, or hexadecimal with 0x)");
  }
  return value;
}
OffsetRange ParseOffsetRange(const std::string& text, const char* option) {
  // Only the first dash splits the text; a second one stays in the END part, where it is no
  // hexadecimal digit and makes the range fail. Each side may have its own prefix, as in
  // "$10-0x20".
  const std::size_t dash = text.find('-');
  const std::optional<std::uint64_t> start =
      dash == std::string::npos ? std::nullopt : ParseHexNumber(text.substr(0, dash));
  const std::optional<std::uint64_t> end =
      dash == std::string::npos ? std::nullopt : ParseHexNumber(text.substr(dash + 1));
  if (!start || !end) {
    throw UsageError(std::string(option) + " \"" + text +
                     "\" is not START-END, two hexadecimal offsets (e.g. 1F0000-200000)");
  }
  // Equal ends are refused as well, so a returned range covers at least one byte.
  if (*end <= *start) {
    throw UsageError(std::string(option) + " \"" + text +
                     "\" is empty: END is exclusive and must be above START");
  }
  return {*start, *end};
}

}  // namespace quorvane
