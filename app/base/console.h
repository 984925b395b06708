// The console writer: every message is put together first, then written to
// standard output in one piece, followed by CR LF. Nothing goes to standard
// error, and nothing is read.
#pragma once

#include <string>
#include <string_view>

namespace vokt {

// Raises an error when standard output does not take the whole line.
void ConsoleWriteLine(std::string_view text);

}  // namespace vokt
