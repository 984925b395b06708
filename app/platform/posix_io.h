// Reading and writing at explicit positions on POSIX, all or nothing. A
// single pread or pwrite may move fewer bytes than asked, or be cut short by
// a signal before moving any; both platform files that patch or rewrite
// files in place need every byte, so they loop the same way through here.
#pragma once

#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vokt::platform {

// Moves all `count` bytes at `at` onward through `transfer` (pread or
// pwrite), calling again after a signal. False on an error, or when a call
// moves nothing (the end of the file for a read).
template <typename Transfer, typename Byte>
bool TransferAllAt(Transfer transfer, int fd, Byte* data, std::size_t count, off_t at) {
  while (count != 0) {
    const ssize_t n = transfer(fd, data, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Takes the flock(2) lock (LOCK_EX or LOCK_SH), trying again every few
// milliseconds for up to `waitMilliseconds` while another holder has the
// file. False when it is still held then, or on an error.
inline bool LockWaiting(int fd, int lock, int waitMilliseconds) {
  for (int waited = 0;; waited += 10) {
    if (::flock(fd, lock | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMilliseconds) return false;
    ::usleep(10000);
  }
}

inline bool ReadAllAt(int fd, void* data, std::size_t count, off_t at) {
  return TransferAllAt(::pread, fd, static_cast<unsigned char*>(data), count, at);
}

inline bool WriteAllAt(int fd, const void* data, std::size_t count, off_t at) {
  return TransferAllAt(::pwrite, fd, static_cast<const unsigned char*>(data), count, at);
}

}  // namespace vokt::platform
