// POSIX side of in-place patching: pread/pwrite at explicit positions (no
// shared file position to get wrong), fsync for Flush, and fsync of the
// folder after a new file is made, which is what makes its name durable.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/image_patch.h"
#include "platform/posix_io.h"
#include "platform/temporary_name.h"

namespace vokt::platform {

namespace {
int Fd(std::intptr_t h) { return static_cast<int>(h); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

TImageFile::~TImageFile() { Close(); }

bool TImageFile::Open(const std::string& path, int waitMilliseconds) {
  Close();
  struct stat st {};
  // Read-only means no write bit at all, whoever runs the program: root
  // could write it anyway, but the owner said not to.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !LockWaiting(fd, LOCK_EX, waitMilliseconds)) {
    ::close(fd);
    return false;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FHandle = fd;
  return true;
}

std::int64_t TImageFile::Length() const {
  struct stat st {};
  if (FHandle < 0 || ::fstat(Fd(FHandle), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool TImageFile::ReadAt(std::uint64_t position, void* buffer, std::size_t count) {
  if (count != 0 && (FHandle < 0 || position > static_cast<std::uint64_t>(LLONG_MAX))) {
    return false;
  }
  return ReadAllAt(Fd(FHandle), buffer, count, static_cast<off_t>(position));
}

bool TImageFile::WriteAt(std::uint64_t position, const void* data, std::size_t count) {
  if (!Covers(position, count)) return false;
  return WriteAllAt(Fd(FHandle), data, count, static_cast<off_t>(position));
}

TFileIdentity TImageFile::Identity() const {
  TFileIdentity id;
  struct stat st {};
  if (FHandle < 0 || ::fstat(Fd(FHandle), &st) != 0) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

bool TImageFile::Flush() { return FHandle >= 0 && ::fsync(Fd(FHandle)) == 0; }

void TImageFile::Close() {
  if (FHandle >= 0) ::close(Fd(FHandle));
  FHandle = -1;
}

bool WriteNewFileDurably(const std::string& path, const std::vector<TBytePiece>& pieces) {
  if (path.empty()) return false;
  // Written under a temporary name first and then linked to its own, so that
  // the name shows the whole file or nothing, even when the process is
  // killed part way; link(2) refuses a name that exists, as O_EXCL would.
  // The temporary is held (flock) while it exists, so that a later run can
  // tell it from one a killed run left, and remove that.
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folderPrefix =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temp = folderPrefix + TemporaryStem(base) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fchmod(fd, 0600) == 0;
  for (const TBytePiece& piece : pieces) {
    const auto* in = static_cast<const unsigned char*>(piece.data);
    std::size_t count = piece.count;
    while (ok && count != 0) {
      const ssize_t n = ::write(fd, in, count);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) {
        in += n;
        count -= static_cast<std::size_t>(n);
      }
    }
  }
  ok = ok && ::fsync(fd) == 0;
  bool named = false;
  if (ok) {
    named = ::link(temp.c_str(), path.c_str()) == 0;
    ok = named;
  }
  ::unlink(temp.c_str());
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
  }
  if (!ok && named) ::unlink(path.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

}  // namespace vokt::platform
