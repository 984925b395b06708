// POSIX side of the standard streams: plain read(2) and write(2) on the
// descriptors, retried on interruption.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/std_streams.h"

namespace vokt::platform {

namespace {
// Set only by OpenClosedStandardStreams, so StdinWasClosed answers false until that has run.
bool gStdinWasClosed = false;

bool WriteAllFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A false result can come after part of the bytes has already gone out.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

bool OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means closed; a descriptor that is open is left untouched.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: this one, as the ones below it are
    // open already.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Catches a failed open (-1) as well as a descriptor that landed on another number, which is
    // closed again.
    if (null != fd) {
      if (null >= 0) ::close(null);
      return false;
    }
    if (fd == 0) gStdinWasClosed = true;
  }
  return true;
}

bool StdinWasClosed() { return gStdinWasClosed; }

bool ReadStdinBytes(std::vector<std::uint8_t>& out, std::size_t limit, bool& tooLong) {
  out.clear();
  tooLong = false;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    const auto got = static_cast<std::size_t>(n);
    // With a limit of 100000, reads of 65536 and 40000 bytes keep 34464 of the second and set
    // tooLong. Input of exactly `limit` bytes passes, as the next read returns 0. `out` never
    // exceeds `limit`, so the subtraction cannot wrap.
    if (out.size() + got > limit) {
      out.insert(out.end(), chunk, chunk + (limit - out.size()));
      tooLong = true;
      return true;
    }
    out.insert(out.end(), chunk, chunk + got);
  }
}

bool WriteStdoutBytes(std::string_view bytes) { return WriteAllFd(STDOUT_FILENO, bytes); }
bool WriteStderr(std::string_view text) { return WriteAllFd(STDERR_FILENO, text); }

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vokt::platform
