// POSIX side of file identities: st_dev and st_ino. The holder of a file is
// looked up in Linux's /proc/locks, whose lines name the process, the device
// (major:minor in hex) and the inode of every lock; other systems name none.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <fstream>
#include <sstream>

#include "platform/file_identity.h"

namespace vokt::platform {

namespace {
TFileIdentity FromStat(int result, const struct stat& st) {
  TFileIdentity id;
  if (result != 0 || !S_ISREG(st.st_mode)) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

TFileIdentity OfDescriptor(int fd) {
  struct stat st {};
  const int result = ::fstat(fd, &st);
  return FromStat(result, st);
}
}  // namespace

TFileIdentity IdentityOfPath(const std::string& path) {
  struct stat st {};
  const int result = path.empty() ? -1 : ::stat(path.c_str(), &st);
  return FromStat(result, st);
}

TFileIdentity IdentityOfEntry(const std::string& path) {
  struct stat st {};
  TFileIdentity id;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TFileIdentity IdentityOfStdin() { return OfDescriptor(STDIN_FILENO); }
TFileIdentity IdentityOfStdout() { return OfDescriptor(STDOUT_FILENO); }

std::string HolderOf(const std::string& path) {
#ifdef __linux__
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  std::ostringstream key;
  key << std::hex;
  key.width(2);
  key.fill('0');
  key << major(st.st_dev) << ':';
  key.width(2);
  key << minor(st.st_dev) << ':' << std::dec << st.st_ino;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting lock has
    // "->" after the number and is not a holder.
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, where;
    words >> number >> kind;
    if (kind == "->") continue;
    words >> mode >> access >> pid >> where;
    if (where != key.str() || std::to_string(::getpid()) == pid) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return (name.empty() ? std::string("a program") : name) + " (process " + pid + ")";
  }
#else
  (void)path;
#endif
  return {};
}

}  // namespace vokt::platform
