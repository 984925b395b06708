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

// Makes sure standard input, output and error are open, onto the null
// device where the process was started with one of them closed; to be called
// first thing, before any file is opened. Otherwise the first file opened
// would get the closed stream's number, and a report meant for standard
// output would be written into it. False when a closed one could not be
// opened (then nothing safe can be done, and the caller ends at once).
bool OpenClosedStandardStreams();

// Whether standard input was closed when the process started (it reads as
// empty since): "-" then names no input at all.
bool StdinWasClosed();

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
