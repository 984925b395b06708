// POSIX side of the platform layer.
//
// Exclusive opens use flock(2): an exclusive, non-blocking lock on every file
// a job holds, so a second vokt (or any flock-aware program) on the same file
// is refused instead of reading or writing under our feet.
//
// Output goes to a temporary file in the target's directory, is flushed to
// disk, and is renamed over the target: rename(2) replaces the name in one
// step, so the target is either its old self or the complete new file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/platform.h"

namespace vokt::platform {

namespace {
int Fd(std::intptr_t h) { return static_cast<int>(h); }

// Opens without blocking on FIFOs and the like, then insists on a regular
// file and takes the exclusive lock. -1 on any refusal.
int OpenRegularExclusive(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

void InitProcess() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

bool WriteStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::int64_t FileSizeByName(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// ---------------------------------------------------------------------------
// TInputFile

TInputFile::~TInputFile() { Close(); }

bool TInputFile::Open(const std::string& path) {
  Close();
  FHandle = OpenRegularExclusive(path, O_RDONLY);
  return FHandle >= 0;
}

bool TInputFile::SetPosition(std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::lseek(Fd(FHandle), static_cast<off_t>(position), SEEK_SET) >= 0;
}

std::int64_t TInputFile::Length() const {
  struct stat st {};
  if (::fstat(Fd(FHandle), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t TInputFile::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(Fd(FHandle), out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

void TInputFile::Close() {
  if (FHandle >= 0) ::close(Fd(FHandle));
  FHandle = -1;
}

// ---------------------------------------------------------------------------
// TOutputFile

TOutputFile::~TOutputFile() { Discard(); }

bool TOutputFile::Open(const std::string& path) {
  Discard();
  FTarget = path;
  if (path.empty()) return false;
  // A link is written through, as an ordinary open would: the file it points
  // to gets the new contents, the link stays a link. A link to nothing gets
  // its file made where it points, which fails, as an open would, when that
  // folder does not exist.
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      FTarget = resolved;
    } else {
      const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
      if (n <= 0) return false;
      const std::string to(resolved, static_cast<std::size_t>(n));
      FTarget = to.front() == '/' ? to : DirectoryOf(path) + "/" + to;
      struct stat tst {};
      if (::lstat(FTarget.c_str(), &tst) == 0) return false;  // a chain of links: refused
    }
  }

  mode_t mode = 0;
  struct stat st {};
  if (::stat(FTarget.c_str(), &st) == 0) {
    // Claim the existing file without touching its contents: it must be a
    // regular file we may write, not marked read-only, not held elsewhere.
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    const int held = OpenRegularExclusive(FTarget, O_RDWR);
    if (held < 0) return false;
    FHeld = held;
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = DirectoryOf(FTarget) + "/." + BaseOf(FTarget) + ".vokt-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Discard();
    return false;
  }
  FHandle = fd;
  FTemporary = temp;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (::fchmod(fd, mode) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Discard();
    return false;
  }
  return true;
}

bool TOutputFile::Write(const void* data, std::size_t count) {
  if (FHandle < 0) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  while (count != 0) {
    const ssize_t n = ::write(Fd(FHandle), in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TOutputFile::Commit() {
  if (FHandle < 0) return false;
  if (::fsync(Fd(FHandle)) != 0) return false;
  const int fd = Fd(FHandle);
  FHandle = -1;
  if (::close(fd) != 0 || ::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
    ::unlink(FTemporary.c_str());
    FTemporary.clear();
    return false;
  }
  FTemporary.clear();
  Discard();
  return true;
}

void TOutputFile::Discard() {
  if (FHandle >= 0) ::close(Fd(FHandle));
  FHandle = -1;
  if (!FTemporary.empty()) ::unlink(FTemporary.c_str());
  FTemporary.clear();
  if (FHeld >= 0) ::close(Fd(FHeld));
  FHeld = -1;
}

}  // namespace vokt::platform
