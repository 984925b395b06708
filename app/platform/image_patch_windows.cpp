// Windows side of in-place patching: reads and writes at explicit positions
// through OVERLAPPED offsets on a handle opened with no sharing, and
// FlushFileBuffers for Flush (on NTFS it also writes the file's metadata, so
// a new file's name is durable once its buffers are flushed).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <string>

#include "platform/image_patch.h"

namespace vokt::platform {

namespace {
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::wstring WideName(const std::string& utf8) {
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int n = static_cast<int>(utf8.size());
  const int len = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  if (len <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), len);
  return wide;
}

OVERLAPPED At(std::uint64_t position) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(position >> 32);
  return o;
}

DWORD Chunk(std::size_t count) {
  return count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
}
}  // namespace

TImageFile::~TImageFile() { Close(); }

bool TImageFile::Open(const std::string& path) {
  Close();
  const std::wstring name = WideName(path);
  if (name.empty()) return false;
  const DWORD attrs = ::GetFileAttributesW(name.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES ||
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return false;
  }
  FHandle = reinterpret_cast<std::intptr_t>(h);
  return true;
}

std::int64_t TImageFile::Length() const {
  LARGE_INTEGER size{};
  if (FHandle < 0 || !::GetFileSizeEx(H(FHandle), &size)) return -1;
  return size.QuadPart;
}

bool TImageFile::ReadAt(std::uint64_t position, void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count != 0) {
    if (FHandle < 0) return false;
    OVERLAPPED o = At(position);
    DWORD done = 0;
    if (!::ReadFile(H(FHandle), out, Chunk(count), &done, &o) || done == 0) return false;
    out += done;
    count -= done;
    position += done;
  }
  return true;
}

bool TImageFile::WriteAt(std::uint64_t position, const void* data, std::size_t count) {
  const std::int64_t length = Length();
  if (length < 0 || position > static_cast<std::uint64_t>(length) ||
      count > static_cast<std::uint64_t>(length) - position) {
    return false;
  }
  const auto* in = static_cast<const unsigned char*>(data);
  while (count != 0) {
    OVERLAPPED o = At(position);
    DWORD done = 0;
    if (!::WriteFile(H(FHandle), in, Chunk(count), &done, &o) || done == 0) return false;
    in += done;
    count -= done;
    position += done;
  }
  return true;
}

bool TImageFile::Flush() { return FHandle >= 0 && ::FlushFileBuffers(H(FHandle)) != 0; }

void TImageFile::Close() {
  if (FHandle >= 0) ::CloseHandle(H(FHandle));
  FHandle = -1;
}

bool WriteNewFileDurably(const std::string& path, const void* data, std::size_t count) {
  const std::wstring name = WideName(path);
  if (name.empty()) return false;
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const auto* in = static_cast<const unsigned char*>(data);
  bool ok = true;
  while (ok && count != 0) {
    DWORD done = 0;
    ok = ::WriteFile(h, in, Chunk(count), &done, nullptr) && done != 0;
    in += done;
    count -= done;
  }
  ok = ok && ::FlushFileBuffers(h) != 0;
  ok = ::CloseHandle(h) != 0 && ok;
  if (!ok) ::DeleteFileW(name.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) {
  const std::wstring name = WideName(path);
  return !name.empty() && ::DeleteFileW(name.c_str()) != 0;
}

}  // namespace vokt::platform
