// Counts and quoted names as every message of both programs writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vokt {

// "1 byte", "0 bytes", "2108 bytes".
std::string ByteCount(std::uint64_t n);

// The text between double quotes, as messages name files and keys:
// "\"game.bin\"". Nothing inside is escaped: a name is shown as it is.
std::string Quoted(std::string_view text);

}  // namespace vokt
