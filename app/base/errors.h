// Errors that end a run with an error report.
//
// Each error carries the place it was raised, as a stable 32-bit code shown in
// the report ("exception at 1A2B3C4D:"): the same fault prints the same code
// on every build and every machine, so a user's report points at one line of
// our source. The code is a hash of the source file's base name and the line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vokt {

// FNV-1a over "file:line", file taken without its directories.
std::uint32_t LocationCode(const char* file, int line);

class EVoktError : public std::runtime_error {
 public:
  explicit EVoktError(const std::string& message, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE());
  std::uint32_t Location() const { return FLocation; }

 private:
  std::uint32_t FLocation;
};

// "Unable to open file \"<name>\""
EVoktError FileOpenError(const std::string& name, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE());
// "Out of memory"
EVoktError OutOfMemoryError(const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace vokt
