// Windows side of in-place patching: reads and writes at explicit positions
// through OVERLAPPED offsets on a handle opened with no sharing, and
// FlushFileBuffers for Flush (on NTFS it also writes the file's metadata, so
// a new file's name is durable once its buffers are flushed); new files
// (the undo record) written under a temporary and moved to their name.
#include <cstdio>
#include <string>

#include "platform/image_patch.h"
#include "platform/temporary_name.h"
#include "platform/windows_open.h"
#include "platform/windows_text.h"

namespace vokt::platform {

namespace {
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

OVERLAPPED At(std::uint64_t position) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(position >> 32);
  return o;
}

DWORD Chunk(std::size_t count) {
  return count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
}

// Moves all `count` bytes at `position` onward through `transfer` (ReadFile
// or WriteFile), in pieces a DWORD can count. False as soon as a call fails
// or moves nothing, as at the end of the file.
template <typename Transfer, typename Byte>
bool TransferAt(Transfer transfer, HANDLE h, std::uint64_t position, Byte* data,
                std::size_t count) {
  while (count != 0) {
    OVERLAPPED o = At(position);
    DWORD done = 0;
    if (!transfer(h, data, Chunk(count), &done, &o) || done == 0) return false;
    data += done;
    count -= done;
    position += done;
  }
  return true;
}
}  // namespace

TImageFile::~TImageFile() { Close(); }

bool TImageFile::Open(const std::string& path, int waitMilliseconds) {
  Close();
  const std::wstring name = Wide(path);
  if (name.empty()) return false;
  const DWORD attrs = ::GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES ||
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  const HANDLE h = CreateFileWaiting(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, waitMilliseconds);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return false;
  }
  FHandle = reinterpret_cast<std::intptr_t>(h);
  return true;
}

TFileIdentity TImageFile::Identity() const {
  TFileIdentity id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (FHandle < 0 || !::GetFileInformationByHandle(H(FHandle), &info)) return id;
  id.device = info.dwVolumeSerialNumber;
  id.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  id.known = true;
  return id;
}

std::int64_t TImageFile::Length() const {
  LARGE_INTEGER size{};
  if (FHandle < 0 || !::GetFileSizeEx(H(FHandle), &size)) return -1;
  return size.QuadPart;
}

bool TImageFile::ReadAt(std::uint64_t position, void* buffer, std::size_t count) {
  if (count != 0 && FHandle < 0) return false;
  return TransferAt(::ReadFile, H(FHandle), position, static_cast<unsigned char*>(buffer), count);
}

bool TImageFile::WriteAt(std::uint64_t position, const void* data, std::size_t count) {
  if (!Covers(position, count)) return false;
  return TransferAt(::WriteFile, H(FHandle), position, static_cast<const unsigned char*>(data),
                    count);
}

bool TImageFile::Flush() { return FHandle >= 0 && ::FlushFileBuffers(H(FHandle)) != 0; }

void TImageFile::Close() {
  if (FHandle >= 0) ::CloseHandle(H(FHandle));
  FHandle = -1;
}

bool WriteNewFileDurably(const std::string& path, const std::vector<TBytePiece>& pieces) {
  const std::wstring name = Wide(path);
  if (name.empty()) return false;
  // Written under a temporary name first (held with no sharing while it is
  // written, so that another run's sweep sees a live one), then moved to its
  // own name without replacing one that exists: the name shows the whole
  // file or nothing, even when the process is killed part way. A kill
  // leaves only the temporary, for the next run's sweep.
  const std::size_t cut = path.find_last_of("/\\:");
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  static unsigned serial = 0;
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%08lX%04X", static_cast<unsigned long>(::GetCurrentProcessId()),
                  (++serial + static_cast<unsigned>(::GetTickCount())) & 0xFFFFu);
    temp = Wide(folder + TemporaryStem(base) + tag);
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (const TBytePiece& piece : pieces) {
    const auto* in = static_cast<const unsigned char*>(piece.data);
    std::size_t count = piece.count;
    while (ok && count != 0) {
      DWORD done = 0;
      ok = ::WriteFile(h, in, Chunk(count), &done, nullptr) && done != 0;
      in += done;
      count -= done;
    }
  }
  ok = ok && ::FlushFileBuffers(h) != 0;
  ok = ::CloseHandle(h) != 0 && ok;
  // No MOVEFILE_REPLACE_EXISTING: a record already there stays as it was.
  ok = ok && ::MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) {
  const std::wstring name = Wide(path);
  return !name.empty() && ::DeleteFileW(name.c_str()) != 0;
}

}  // namespace vokt::platform
