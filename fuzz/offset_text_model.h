// The offset texts vokt's HexTextToInt accepts, and their values, written
// out plainly from their definition, for the harnesses that hold the
// program's parsers against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vokt::fuzz {

// `marked` is the text as the refusal message shows it: with a "$" in front
// when the typed text has none. Accepted:
//   blanks or tabs, an optional sign, the "$", hex digits;
// at most 8 significant digits; "-" negates modulo 2^32; the marked text
// must be shorter than 256 characters.
inline std::optional<std::uint32_t> ExpectedOffset(const std::string& marked) {
  if (marked.size() >= 256) return std::nullopt;
  const std::size_t dollar = marked.find('$');
  std::string_view lead = std::string_view(marked).substr(0, dollar);
  std::string_view digits = std::string_view(marked).substr(dollar + 1);
  bool negative = false;
  if (!lead.empty() && (lead.back() == '+' || lead.back() == '-')) {
    negative = lead.back() == '-';
    lead.remove_suffix(1);
  }
  if (lead.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  if (digits.empty() ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return std::nullopt;
  const std::size_t first = digits.find_first_not_of('0');
  const std::string_view significant =
      first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
  if (significant.size() > 8) return std::nullopt;
  const auto value = static_cast<std::uint32_t>(std::stoul(std::string(significant), nullptr, 16));
  return negative ? 0u - value : value;
}

// The text as typed: a "$" is put in front when it has none.
inline std::string MarkedOffset(const std::string& typed) {
  return typed.find('$') == std::string::npos ? "$" + typed : typed;
}

}  // namespace vokt::fuzz
