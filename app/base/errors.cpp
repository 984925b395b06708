/*
 * Hashes a source location into each EVoktError; the factories forward their caller's file and
 * line, so the code names the call site rather than this file.
 */
#include "base/errors.h"

#include <cstring>

namespace vokt {

std::uint32_t LocationCode(const char* file, int line) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  const std::string key = std::string(base) + ":" + std::to_string(line);
  std::uint32_t hash = 2166136261u;
  for (const char c : key) {
    // The cast keeps a byte above 0x7F from sign-extending and flipping the hash's upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

EVoktError::EVoktError(const std::string& message, const char* file, int line)
    : std::runtime_error(message), FLocation(LocationCode(file, line)) {}

EVoktError FileOpenError(const std::string& name, const char* file, int line) {
  return EVoktError("Unable to open file \"" + name + "\"", file, line);
}

EVoktError OutOfMemoryError(const char* file, int line) {
  return EVoktError("Out of memory", file, line);
}

}  // namespace vokt
