// POSIX side of the platform layer.
//
// Exclusive opens use flock(2): an exclusive, non-blocking lock on every file
// a job holds, so a second vokt (or any flock-aware program) on the same file
// is refused instead of reading or writing under our feet.
//
// Output goes to a temporary file in the target's directory, is flushed to
// disk (fdatasync), and is renamed over the target: rename(2) replaces the
// name in one step, so the target is either its old self or the complete new
// file. A rename puts a new inode in place, though, and with it our owner
// and group and no other hard links; where that would show, the old file is
// rewritten in place instead, as careful editors do: the old bytes are read
// first and written back should any step of the new write fail.
//
// Temporaries are listed, by path, in static storage while they exist, and a
// handler for the signals that end a job from outside removes whatever is
// listed with unlink(2), the one thing a signal handler can safely do here,
// before the signal takes its default course. The signals are held back
// while a temporary is made and listed, renamed and struck off, and while a
// file is rewritten in place, so the handler never sees half of either.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/posix_io.h"
#include "platform/temporary_name.h"

namespace vokt::platform {

namespace {
int Fd(std::intptr_t h) { return static_cast<int>(h); }

// Opens without blocking on FIFOs and the like, then insists on a regular
// file and takes the lock (exclusive unless told otherwise). -1 on any
// refusal.
int OpenRegularExclusive(const std::string& path, int flags, int lock = LOCK_EX,
                         int waitMilliseconds = 0) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !LockWaiting(fd, lock, waitMilliseconds)) {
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

// --- Temporaries a signal must not leave behind -----------------------------

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A program keeps a handful of outputs open at most; a temporary made while
// every slot is taken works as usual but would survive a signal.
constexpr int kCleanupSlots = 32;

struct TCleanupSlot {
  std::atomic<bool> listed{false};
  char path[PATH_MAX];
};
TCleanupSlot gCleanup[kCleanupSlots];

extern "C" void RemoveTemporariesAndEnd(int signal) {
  for (TCleanupSlot& slot : gCleanup) {
    if (slot.listed.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  // The signal is blocked while its handler runs: it takes effect, with its
  // default action, the moment the handler returns.
  ::raise(signal);
}

// Takes over each ending signal whose action is the default one; a signal
// the process was started with ignored (nohup, a background job) stays
// ignored, and a handler someone else installed stays theirs.
bool TakeOverEndingSignals() {
  struct sigaction ours {};
  ours.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&ours.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&ours.sa_mask, signal);
  for (const int signal : kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signal, &ours, &before) != 0) continue;
    if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) {
      ::sigaction(signal, &before, nullptr);
    }
  }
  return true;
}

// Once, before the first temporary is made.
void InstallCleanupHandlers() {
  static const bool installed = TakeOverEndingSignals();
  (void)installed;
}

// Holds the ending signals back for the life of the object, in this thread.
class TSignalsHeldBack {
 public:
  TSignalsHeldBack() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &FBefore);
  }
  ~TSignalsHeldBack() { ::pthread_sigmask(SIG_SETMASK, &FBefore, nullptr); }
  TSignalsHeldBack(const TSignalsHeldBack&) = delete;
  TSignalsHeldBack& operator=(const TSignalsHeldBack&) = delete;

 private:
  sigset_t FBefore;
};

// Lists a temporary (with the signals held back); its slot, or -1 when none
// is free.
int ListTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kCleanupSlots; ++i) {
    TCleanupSlot& slot = gCleanup[i];
    if (slot.listed.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.listed.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void StrikeTemporary(int& slot) {
  if (slot >= 0) gCleanup[slot].listed.store(false, std::memory_order_release);
  slot = -1;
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

bool TInputFile::OpenShared(const std::string& path, int waitMilliseconds) {
  Close();
  FHandle = OpenRegularExclusive(path, O_RDONLY, LOCK_SH, waitMilliseconds);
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

bool TOutputFile::Open(const std::string& path) { return OpenAs(path, true); }

bool TOutputFile::OpenReplacingName(const std::string& path) { return OpenAs(path, false); }

bool TOutputFile::OpenAs(const std::string& path, bool followLink) {
  Discard();
  FInPlace = false;
  FPending.clear();
  FTarget = path;
  if (path.empty()) return false;
  // A link is written through, as an ordinary open would: the file it points
  // to gets the new contents, the link stays a link. A link to nothing gets
  // its file made where it points, which fails, as an open would, when that
  // folder does not exist.
  struct stat lst {};
  const bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  if (link && followLink) {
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
  // Not following the link, the name is a new file's: the link itself is
  // what the rename replaces.
  const bool exists = !(link && !followLink) && ::stat(FTarget.c_str(), &st) == 0;
  if (exists) {
    // Claim the existing file without touching its contents: it must be a
    // regular file we may write, not marked read-only, not held elsewhere.
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    const int held = OpenRegularExclusive(FTarget, O_RDWR);
    if (held < 0) return false;
    FHeld = held;
    mode = st.st_mode & 07777;
    if (followLink && (st.st_nlink > 1 || st.st_uid != ::geteuid())) {
      FInPlace = true;
      return true;
    }
  } else {
    // A name the folder cannot hold is refused here, as an open would refuse
    // it, and not only when the finished temporary cannot be renamed to it.
    const long nameMax = ::pathconf(DirectoryOf(FTarget).c_str(), _PC_NAME_MAX);
    if ((nameMax > 0 && BaseOf(FTarget).size() > static_cast<std::size_t>(nameMax)) ||
        FTarget.size() >= PATH_MAX) {
      return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = DirectoryOf(FTarget) + "/" + TemporaryStem(BaseOf(FTarget)) + "XXXXXX";
  int fd = -1;
  int why = 0;
  InstallCleanupHandlers();
  {
    TSignalsHeldBack quiet;
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    why = errno;
    if (fd >= 0) FCleanupSlot = ListTemporary(temp);
  }
  if (fd < 0) {
    // A folder we may not create in, holding a file we may write.
    if (exists && followLink && (why == EACCES || why == EPERM)) {
      FInPlace = true;
      return true;
    }
    Discard();
    return false;
  }
  FHandle = fd;
  FTemporary = temp;
  if (::fchmod(fd, mode) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Discard();
    return false;
  }
  // The old file's group, where the new file got another one: given when
  // we belong to it; else the old file is rewritten in place after all.
  if (exists) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
      Discard();
      return false;
    }
    if (followLink && made.st_gid != st.st_gid &&
        ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      DropTemporary();
      FInPlace = true;
    }
  }
  return true;
}

bool TOutputFile::Write(const void* data, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  if (FInPlace) {
    if (FHeld < 0) return false;
    try {
      FPending.insert(FPending.end(), in, in + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  if (FHandle < 0) return false;
  while (count != 0) {
    const ssize_t n = ::write(Fd(FHandle), in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TOutputFile::Flush() {
  if (FInPlace) return FHeld >= 0;
  return FHandle >= 0 && ::fdatasync(Fd(FHandle)) == 0;
}

bool TOutputFile::Commit() {
  if (FInPlace) {
    const bool stored = CommitInPlace();
    Discard();
    return stored;
  }
  if (FHandle < 0) return false;
  // The bytes and what it takes to read them back (the size) reach the disk
  // before the name moves; the times of the file need not.
  if (::fdatasync(Fd(FHandle)) != 0) return false;
  const int fd = Fd(FHandle);
  FHandle = -1;
  bool stored = false;
  {
    TSignalsHeldBack quiet;
    stored = ::close(fd) == 0 && ::rename(FTemporary.c_str(), FTarget.c_str()) == 0;
    if (stored) {
      StrikeTemporary(FCleanupSlot);
      FTemporary.clear();
    }
  }
  Discard();  // on failure: the temporary goes, the old file stays as it was
  return stored;
}

bool TOutputFile::CommitInPlace() {
  if (FHeld < 0) return false;
  const int fd = Fd(FHeld);
  TSignalsHeldBack quiet;  // the file is never left half old, half new
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
  std::vector<unsigned char> old;
  try {
    old.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!ReadAllAt(fd, old.data(), old.size(), 0)) return false;

  const off_t newSize = static_cast<off_t>(FPending.size());
  if (WriteAllAt(fd, FPending.data(), FPending.size(), 0) &&
      (newSize >= st.st_size || ::ftruncate(fd, newSize) == 0) && ::fdatasync(fd) == 0) {
    return true;
  }
  // Put the old bytes back, at their old length.
  WriteAllAt(fd, old.data(), old.size(), 0);
  ::ftruncate(fd, st.st_size);
  ::fdatasync(fd);
  return false;
}

void TOutputFile::DropTemporary() {
  if (FHandle >= 0) ::close(Fd(FHandle));
  FHandle = -1;
  if (!FTemporary.empty()) {
    TSignalsHeldBack quiet;
    ::unlink(FTemporary.c_str());
    StrikeTemporary(FCleanupSlot);
  }
  FTemporary.clear();
}

void TOutputFile::Discard() {
  DropTemporary();
  if (FHeld >= 0) ::close(Fd(FHeld));
  FHeld = -1;
  FPending.clear();
}

TemporarySweep RemoveUnheldTemporary(const std::string& path) {
  // O_NOFOLLOW: only the temporary itself, never what a link there names.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? TemporarySweep::Gone : TemporarySweep::Stuck;
  struct stat st {};
  TemporarySweep result = TemporarySweep::Stuck;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      result = errno == EWOULDBLOCK ? TemporarySweep::Live : TemporarySweep::Stuck;
    } else if (::unlink(path.c_str()) == 0) {
      result = TemporarySweep::Removed;
    } else if (errno == ENOENT) {
      result = TemporarySweep::Gone;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace vokt::platform
