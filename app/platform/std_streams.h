// Standard input, output and error as programs that take "-" for a file name
// use them: raw bytes in and out, never text-mode translation, and messages
// that show names as typed whether standard error is a console, a file or a
// pipe. Beside platform.h rather than in it, so that the two can change apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vokt::platform {

// Reads standard input to its end, keeping at most `limit` bytes. False on a
// read error. `tooLong` is set when more than `limit` bytes came (the rest is
// not read).
bool ReadStdinBytes(std::vector<std::uint8_t>& out, std::size_t limit, bool& tooLong);

// Writes the bytes to standard output exactly as they are, or returns false.
// A console gets them as bytes too: callers refuse that case beforehand
// (StdoutIsTerminal), as data on a terminal is rarely what anyone wants.
bool WriteStdoutBytes(std::string_view bytes);

// Writes UTF-8 text to standard error; a Windows console gets it through the
// wide console API, so that every name shows as typed.
bool WriteStderr(std::string_view text);

bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();

}  // namespace vokt::platform
