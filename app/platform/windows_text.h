// Text at the Windows API boundary. Inside the program every name and every
// message is UTF-8; the wide Windows calls take and give UTF-16. The three
// Windows platform files convert in the same way through these, so a name
// opened by one means the same file to the others.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace vokt::platform {

// UTF-16 for UTF-8 text. Empty for empty text, for text too long for the
// API's int lengths and for text the conversion refuses, so callers treat an
// empty result from non-empty text as a failure.
inline std::wstring Wide(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int n = static_cast<int>(utf8.size());
  const int len = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  if (len <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), len);
  return wide;
}

// UTF-8 for a zero-terminated UTF-16 string; empty when it cannot be
// converted.
inline std::string Utf8(const wchar_t* wide) {
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return {};
  std::string utf8(static_cast<std::size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), len, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

// Writes all of `wide` to a console window. Consoles take a bounded number
// of characters per call, hence the pieces. False as soon as a call fails or
// writes nothing.
inline bool WriteConsoleWide(HANDLE console, std::wstring_view wide) {
  while (!wide.empty()) {
    const DWORD chunk = wide.size() > 16384 ? 16384 : static_cast<DWORD>(wide.size());
    DWORD done = 0;
    if (!::WriteConsoleW(console, wide.data(), chunk, &done, nullptr) || done == 0) return false;
    wide.remove_prefix(done);
  }
  return true;
}

}  // namespace vokt::platform
