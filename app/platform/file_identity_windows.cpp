// Windows side of file identities: the volume serial number and the file
// index of GetFileInformationByHandle, asked through a handle opened for no
// access at all, which works on a file other programs hold. Who holds a file
// is not looked up (the Restart Manager could, at a cost out of proportion
// to a message).
#include <string>

#include "platform/file_identity.h"
#include "platform/windows_text.h"

namespace vokt::platform {

namespace {
TFileIdentity OfHandle(HANDLE h) {
  TFileIdentity id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return id;
  }
  id.device = info.dwVolumeSerialNumber;
  id.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  id.known = true;
  return id;
}
}  // namespace

TFileIdentity IdentityOfPath(const std::string& path) {
  const std::wstring name = Wide(path);
  if (name.empty()) return {};
  const HANDLE h =
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const TFileIdentity id = OfHandle(h);
  ::CloseHandle(h);
  return id;
}

TFileIdentity IdentityOfEntry(const std::string& path) {
  const std::wstring name = Wide(path);
  if (name.empty()) return {};
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder as well as a file.
  const HANDLE h =
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  TFileIdentity id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info)) {
    id.device = info.dwVolumeSerialNumber;
    id.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    id.known = true;
  }
  ::CloseHandle(h);
  return id;
}

bool IsLink(const std::string& path) {
  const std::wstring name = Wide(path);
  if (name.empty()) return false;
  const DWORD attrs = ::GetFileAttributesW(name.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TFileIdentity IdentityOfStdin() { return OfHandle(::GetStdHandle(STD_INPUT_HANDLE)); }
TFileIdentity IdentityOfStdout() { return OfHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }

std::string HolderOf(const std::string&) { return {}; }

}  // namespace vokt::platform
