// Changing a few bytes of a large file where they are, and the small files
// that make such a change safe to undo.
//
// Replacing a disc image to change 64 KiB of it would mean copying gigabytes;
// a positional write changes only the bytes it names. What a positional
// write cannot promise by itself is all-or-nothing, so the caller pairs it
// with an undo record (WriteNewFileDurably) made before the first byte
// changes, and reads the bytes back after Flush. Beside platform.h rather
// than in it, so that the two can change apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace vokt::platform {

class TImageFile {
 public:
  TImageFile() = default;
  TImageFile(const TImageFile&) = delete;
  TImageFile& operator=(const TImageFile&) = delete;
  ~TImageFile();

  // Opens an existing regular file for reading and writing, held exclusively
  // as TInputFile holds its files, waiting up to `waitMilliseconds` while
  // another holder (a shared reader) has it. Refused (false) for a missing,
  // held, read-only (no write permission at all, or the read-only attribute)
  // or not regular file. Its length never changes through this object.
  bool Open(const std::string& path, int waitMilliseconds = 0);
  std::int64_t Length() const;
  // The file that is held, as IdentityOfPath names files: compared with
  // IdentityOfPath of the name, it tells whether the name still leads to
  // it (another program may have renamed a new file over it meanwhile).
  TFileIdentity Identity() const;
  // Exactly `count` bytes at `position`, or false.
  bool ReadAt(std::uint64_t position, void* buffer, std::size_t count);
  // All `count` bytes at `position`, or false, in which case any part of
  // them may have been written. Never writes past the end of the file.
  bool WriteAt(std::uint64_t position, const void* data, std::size_t count);
  // The bytes written so far are on the storage device.
  bool Flush();
  void Close();

 private:
  // Whether the `count` bytes at `position` all lie inside the file as it is
  // now; false for a closed file. What keeps WriteAt from growing the file.
  bool Covers(std::uint64_t position, std::size_t count) const {
    const std::int64_t length = Length();
    return length >= 0 && position <= static_cast<std::uint64_t>(length) &&
           count <= static_cast<std::uint64_t>(length) - position;
  }

  std::intptr_t FHandle = -1;
};

// Bytes to be written one after another.
struct TBytePiece {
  const void* data;
  std::size_t count;
};

// Makes a file of that name that did not exist, holding exactly the pieces'
// bytes in order, flushed to the device together with the folder entry that
// names it, so that it survives a crash. False on any failure, in which case
// no file of that name is left (a name that already existed is left as it
// was).
bool WriteNewFileDurably(const std::string& path, const std::vector<TBytePiece>& pieces);
inline bool WriteNewFileDurably(const std::string& path, const void* data, std::size_t count) {
  return WriteNewFileDurably(path, std::vector<TBytePiece>{{data, count}});
}

// Removes the file; false when it could not be removed (a missing file is
// not removed, and is false too).
bool RemoveFile(const std::string& path);

}  // namespace vokt::platform
