// A TOML text made ASCII without changing what it says, before toml++ reads
// it.
//
// toml++ 3.3 (Debian's) has code points it never expects to meet in some
// places (a letter after a line-ending backslash of a multi-line string, for
// one) and reaches undefined behaviour there. TOML allows characters beyond
// ASCII only in strings and comments, and in strings they can be written as
// escapes; so every string is rewritten as a basic string ("...", or """..."""
// for a multi-line one) with those characters as \uXXXX or \UXXXXXXXX
// escapes, and in comments they become '?'. Lines stay where they were, so
// the parser's line numbers are the user's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct AsciiTomlFault {
  std::size_t line = 0;
  std::string text;
};

// The same document in ASCII, or the fault that stops it: a character
// beyond ASCII outside strings and comments (which TOML does not allow
// either), a backslash before one, or bytes that are not UTF-8. A UTF-8 byte
// order mark at the start is dropped.
std::optional<std::string> AsciiToml(std::string_view text, AsciiTomlFault& fault);

}  // namespace quorvane
