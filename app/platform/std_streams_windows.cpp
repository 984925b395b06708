// Windows side of the standard streams. Bytes go through ReadFile and
// WriteFile on the standard handles, never through the C runtime, so nothing
// turns LF into CR LF or stops at a Ctrl-Z; only text for a console window
// goes through WriteConsoleW, converted from UTF-8.
#include <climits>
#include <string>

#include "platform/std_streams.h"
#include "platform/windows_text.h"

namespace vokt::platform {

namespace {
bool IsConsoleHandle(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(h, &mode) != 0;
}

bool WriteAllHandle(HANDLE h, std::string_view bytes) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    bytes.remove_prefix(done);
  }
  return true;
}

bool WriteConsoleText(HANDLE h, std::string_view utf8) {
  if (utf8.empty()) return true;
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const std::wstring wide = Wide(utf8);
  // Text that does not convert is shown as its bytes rather than dropped.
  if (wide.empty()) return WriteAllHandle(h, utf8);
  return WriteConsoleWide(h, wide);
}
}  // namespace

// A Windows program started without a standard handle has none: files it
// opens never take a standard handle's place, so there is nothing to fill.
bool OpenClosedStandardStreams() { return true; }

bool StdinWasClosed() {
  const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  return h == nullptr || h == INVALID_HANDLE_VALUE;
}

bool ReadStdinBytes(std::vector<std::uint8_t>& out, std::size_t limit, bool& tooLong) {
  out.clear();
  tooLong = false;
  const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;  // no input at all: empty
  std::uint8_t chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
      // The writer closing its end of a pipe is the end of the input.
      return ::GetLastError() == ERROR_BROKEN_PIPE;
    }
    if (got == 0) return true;
    if (out.size() + got > limit) {
      out.insert(out.end(), chunk, chunk + (limit - out.size()));
      tooLong = true;
      return true;
    }
    out.insert(out.end(), chunk, chunk + got);
  }
}

bool WriteStdoutBytes(std::string_view bytes) {
  return WriteAllHandle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

bool WriteStderr(std::string_view text) {
  const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsoleHandle(h)) return WriteConsoleText(h, text);
  return WriteAllHandle(h, text);
}

bool StdinIsTerminal() { return IsConsoleHandle(::GetStdHandle(STD_INPUT_HANDLE)); }
bool StdoutIsTerminal() { return IsConsoleHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }
bool StderrIsTerminal() { return IsConsoleHandle(::GetStdHandle(STD_ERROR_HANDLE)); }

}  // namespace vokt::platform
