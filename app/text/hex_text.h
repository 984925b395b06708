// Hexadecimal offsets as users type them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vokt {

// Accepts plain hex digits ("DFC4", "1a", "000000001A"), or, when the text
// holds a "$" anywhere, blanks/tabs, an optional sign, "$" and hex digits
// ("$1A", " -$1"). The digits may not exceed FFFFFFFF; the 32-bit pattern is
// returned as a signed number, and "-" negates it modulo 2^32. Anything else
// raises "\"<text>\" is an invalid integer", the text shown with the "$" that
// plain digits get put in front.
std::int32_t HexTextToInt(std::string_view text);

// Upper-case hex digits of v, zero-padded on the left to at least minDigits:
// the one hexadecimal writer of both programs' messages and reports.
std::string HexDigits(std::uint64_t v, int minDigits);

}  // namespace vokt
