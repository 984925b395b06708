// quorvane's readers of what a user types and of the stream at an offset,
// against their definitions (quorvane/common.h):
//
//   * ParseOffset and ParseByteValue: blanks, an optional "+", "$" or "0x",
//     and hex digits, up to 64 bits (a byte value: up to FF); the value, or a
//     UsageError that names the text;
//   * ParseCount, for the ranges of the commands' options and for the whole
//     64-bit range: up to 16 decimal digits, or "0x" and up to 16 hex digits,
//     within the range; the value, or a UsageError naming option and text;
//   * DecodeAt on any bytes: the plain bytes exactly when the codec unpacks
//     them to the size their header announces (at least one byte), and a
//     JobError otherwise.
//
// Input: a selector byte, then the bytes. An even selector reads them as a
// text for the two parsers (up to a NUL byte, where an argument ends); an
// odd one as the bytes at an offset of an image.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "quorvane/errors.h"
#include "quorvane/common.h"
#include "vokt/codec.hpp"

namespace {

bool HasHexPrefix(const std::string& text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool AllOf(const std::string& text, const char* set) {
  return text.find_first_not_of(set) == std::string::npos;
}

// Blanks or tabs, an optional "+", "$" or "0x" (or neither), hex digits:
// at most 16 significant ones.
std::optional<std::uint64_t> ExpectedHexNumber(const std::string& text) {
  const std::size_t lead = text.find_first_not_of(" \t");
  if (lead == std::string::npos) return std::nullopt;
  std::string rest = text.substr(lead);
  if (rest[0] == '+') rest.erase(0, 1);
  if (!rest.empty() && rest[0] == '$') {
    rest.erase(0, 1);
  } else if (HasHexPrefix(rest)) {
    rest.erase(0, 2);
  }
  if (rest.empty() || !AllOf(rest, "0123456789abcdefABCDEF")) return std::nullopt;
  const std::size_t first = rest.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : rest.substr(first);
  if (significant.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), value, 16);
  return value;
}

std::optional<std::uint64_t> ExpectedCount(const std::string& text, std::uint64_t least,
                                           std::uint64_t most) {
  const bool hex = HasHexPrefix(text);
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  if (!AllOf(digits, hex ? "0123456789abcdefABCDEF" : "0123456789")) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  FUZZ_CHECK(error == std::errc() && end == digits.data() + digits.size(),
             "the model cannot read its own digits");
  if (value < least || value > most) return std::nullopt;
  return value;
}

bool Contains(const char* message, const std::string& part) {
  return std::string(message).find(part) != std::string::npos;
}

void CheckTexts(const std::string& text) {
  const std::optional<std::uint64_t> offset = ExpectedHexNumber(text);
  try {
    const std::uint64_t got = quorvane::ParseOffset(text);
    FUZZ_CHECK(offset.has_value(), "ParseOffset took a text it must refuse, as %llX",
               static_cast<unsigned long long>(got));
    FUZZ_CHECK(got == *offset, "ParseOffset %llX, expected %llX",
               static_cast<unsigned long long>(got), static_cast<unsigned long long>(*offset));
  } catch (const quorvane::UsageError& e) {
    FUZZ_CHECK(!offset.has_value(), "ParseOffset refused a text worth %llX",
               static_cast<unsigned long long>(*offset));
    FUZZ_CHECK(Contains(e.what(), "offset \"" + text + "\""), "message: %s", e.what());
  }
  const bool isByte = offset.has_value() && *offset <= 0xFF;
  try {
    const std::uint8_t got = quorvane::ParseByteValue(text, "--fill");
    FUZZ_CHECK(isByte && got == *offset, "ParseByteValue %02X, expected %s", got,
               isByte ? "that value" : "a refusal");
  } catch (const quorvane::UsageError& e) {
    FUZZ_CHECK(!isByte, "ParseByteValue refused a byte value");
    FUZZ_CHECK(Contains(e.what(), "--fill \"" + text + "\""), "message: %s", e.what());
  }

  struct Range {
    const char* option;
    std::uint64_t least;
    std::uint64_t most;
  };
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  for (const Range& r :
       {Range{"--min-size", 1, 65535}, Range{"--room", 1, 65535}, Range{"--count", 0, kAll}}) {
    const std::optional<std::uint64_t> count = ExpectedCount(text, r.least, r.most);
    try {
      const std::uint64_t got = quorvane::ParseCount(text, r.option, r.least, r.most);
      FUZZ_CHECK(count.has_value(), "%s took a text it must refuse, as %llu", r.option,
                 static_cast<unsigned long long>(got));
      FUZZ_CHECK(got == *count, "%s %llu, expected %llu", r.option,
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(*count));
    } catch (const quorvane::UsageError& e) {
      FUZZ_CHECK(!count.has_value(), "%s refused a text worth %llu", r.option,
                 static_cast<unsigned long long>(*count));
      FUZZ_CHECK(Contains(e.what(), std::string(r.option) + " \"" + text + "\""), "message: %s",
                 e.what());
    }
  }
}

void CheckDecodeAt(const quorvane::Bytes& at) {
  std::vector<std::uint8_t> out(vokt::kMaxUnpackedSize + 1);
  const vokt::Result r = vokt::Unpack(at.data(), at.size(), out.data(), out.size());
  const vokt::Result header = vokt::UnpackedSize(at.data(), at.size());
  const bool clean = r.ok() && header.ok() && header.written == r.written && r.written != 0;
  try {
    const quorvane::DecodedStream d = quorvane::DecodeAt(at, "image.bin", 0x1234);
    FUZZ_CHECK(clean, "DecodeAt took a stream that does not decode cleanly (status %d)",
               static_cast<int>(r.status));
    out.resize(r.written);
    FUZZ_CHECK(d.plain == out && d.consumed == r.consumed, "DecodeAt gives other bytes");
  } catch (const quorvane::JobError& e) {
    FUZZ_CHECK(!clean, "DecodeAt refused a clean stream: %s", e.what());
    FUZZ_CHECK(Contains(e.what(), "0x1234 of \"image.bin\""), "message: %s", e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    // A command-line argument ends at its first NUL byte.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckTexts(text.substr(0, text.find('\0')));
  } else {
    CheckDecodeAt(quorvane::Bytes(data + 1, data + size));
  }
  return 0;
}
