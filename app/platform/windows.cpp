// Windows side of the platform layer.
//
// Names are UTF-8 inside the program and UTF-16 at the Windows API: the
// command line comes in wide, every file is opened with its wide name, and
// text for a console window goes out through the wide console API.
//
// Exclusive opens are share mode 0: while vokt holds a file, no other program
// can open it, and vokt's open fails while another program has it open.
//
// Output goes to a temporary file in the target's folder, is flushed to disk,
// and is moved over the target in one step (MoveFileExW replaces the name
// atomically on the same volume). An existing target is held open with no
// sharing from the claim until just before the move: Windows will not replace
// a name that is open without delete sharing, so the hold is let go at the
// last moment. Should another program take the target in that moment, the
// move fails, the temporary file is removed and the target stays as it was.
// Where a move would change what the user sees of the old file (further hard
// links, another owner than a new file gets, a folder we may not create in),
// the old file is rewritten in place through the hold instead, its old bytes
// read first and written back should any step fail.
//
// Ctrl+C, Ctrl+Break and closing the console call a handler on a thread of
// its own. It marks every temporary for deletion through its handle and
// closes the handle, which removes the file, and ends the process as the
// default handler would. A lock it shares with the making, moving and in-place
// writing of files keeps it from acting in the middle of one of those.
#include "platform/windows_text.h"  // first: it brings <windows.h>

#include <aclapi.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "platform/windows_open.h"

namespace vokt::platform {

namespace {
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t Keep(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

// A disk file (not a folder, device, pipe or console), opened by its wide
// name with no sharing (or the sharing given), trying again every few
// milliseconds for up to `waitMilliseconds` while another holder's sharing
// refuses it. INVALID_HANDLE_VALUE on any refusal.
HANDLE OpenDiskFileExclusive(const std::wstring& name, DWORD access, DWORD disposition,
                             DWORD attributes, DWORD share = 0, int waitMilliseconds = 0) {
  if (name.empty()) return INVALID_HANDLE_VALUE;
  const HANDLE h =
      CreateFileWaiting(name, access, share, disposition, attributes, waitMilliseconds);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\:"); }

// The folder part of a path with its separator ("" for a bare name), so that
// folder + name is a name in the same folder. "C:game.bin" keeps "C:".
std::string FolderWithSeparator(const std::string& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string BaseOf(const std::string& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The file a link (or a chain of them) ends at, by its full name; the name
// itself when it is no link or cannot be followed.
std::string FinalName(const std::string& path, HANDLE opened) {
  const DWORD attrs = ::GetFileAttributesW(Wide(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  std::wstring full(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(opened, full.data(), static_cast<DWORD>(full.size()),
                                              FILE_NAME_NORMALIZED);
  if (n == 0 || n >= full.size()) return path;
  full.resize(n);
  return Utf8(full.c_str());
}

bool WriteAll(HANDLE h, const void* data, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (count != 0) {
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD done = 0;
    if (!::WriteFile(h, in, chunk, &done, nullptr) || done == 0) return false;
    in += done;
    count -= done;
  }
  return true;
}

bool ReadAll(HANDLE h, void* data, std::size_t count) {
  auto* out = static_cast<unsigned char*>(data);
  while (count != 0) {
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!::ReadFile(h, out, chunk, &got, nullptr) || got == 0) return false;
    out += got;
    count -= got;
  }
  return true;
}

bool MoveTo(HANDLE h, std::uint64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  return ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// Whether the file's owner is someone other than us: neither our user nor
// the owner a file we create gets (for an elevated administrator, the
// Administrators group). False when it cannot be told.
bool OwnedByAnother(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = false;
  bool told = false;
  HANDLE token = nullptr;
  if (owner != nullptr && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      DWORD size = 0;
      ::GetTokenInformation(token, kind, nullptr, 0, &size);
      std::vector<unsigned char> buffer(size);
      if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
      const PSID who = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
      told = true;
      ours = ours || ::EqualSid(owner, who) != 0;
    }
    ::CloseHandle(token);
  }
  ::LocalFree(descriptor);
  return told && !ours;
}

// --- Temporaries a console signal must not leave behind ---------------------

// A program keeps a handful of outputs open at most; a temporary made while
// every slot is taken works as usual but would survive Ctrl+C.
constexpr int kCleanupSlots = 32;
SRWLOCK gCleanupLock = SRWLOCK_INIT;
HANDLE gCleanup[kCleanupSlots] = {};  // guarded by gCleanupLock

class TCleanupLock {
 public:
  TCleanupLock() { ::AcquireSRWLockExclusive(&gCleanupLock); }
  ~TCleanupLock() { ::ReleaseSRWLockExclusive(&gCleanupLock); }
  TCleanupLock(const TCleanupLock&) = delete;
  TCleanupLock& operator=(const TCleanupLock&) = delete;
};

BOOL WINAPI RemoveTemporariesAndEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  ::AcquireSRWLockExclusive(&gCleanupLock);
  for (HANDLE& h : gCleanup) {
    if (h == nullptr) continue;
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    // Closed here rather than by the end of the process, so the file is
    // gone before anyone waiting for the process sees it end. A write the
    // main thread may be doing on it just fails.
    ::CloseHandle(h);
    h = nullptr;
  }
  // The lock stays taken: no temporary is moved into place any more.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Once, before the first temporary is made.
void InstallCleanupHandler() {
  static const bool installed = ::SetConsoleCtrlHandler(RemoveTemporariesAndEnd, TRUE) != 0;
  (void)installed;
}

// Lists a temporary's handle; call with the lock held. Its slot, or -1.
int ListTemporary(HANDLE h) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    if (gCleanup[i] != nullptr) continue;
    gCleanup[i] = h;
    return i;
  }
  return -1;
}

// Call with the lock held.
void StrikeTemporary(int& slot) {
  if (slot >= 0) gCleanup[slot] = nullptr;
  slot = -1;
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode) != 0;
}

bool WriteConsoleAll(HANDLE h, std::string_view utf8) {
  const std::wstring wide = Wide(utf8);
  if (wide.empty() != utf8.empty()) return false;  // not UTF-8
  return WriteConsoleWide(h, wide);
}
}  // namespace

void InitProcess() {
  // No message boxes for a missing disk or a failed open: a console tool
  // reports its failures as text.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Standard output is written with WriteFile and WriteConsoleW, never
  // through the C runtime; should anything reach the runtime's stdout, it
  // must not turn LF into CR LF either.
  ::_setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
  return args;
}

bool WriteStdout(std::string_view bytes) {
  const HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  if (bytes.empty()) return true;
  // A console window shows UTF-16; files and pipes get the bytes as they
  // are, UTF-8 and CR LF included.
  if (IsConsole(h)) return WriteConsoleAll(h, bytes);
  return WriteAll(h, bytes.data(), bytes.size());
}

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attrs = ::GetFileAttributesW(Wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t FileSizeByName(const std::string& path) {
  if (path.empty()) return -1;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

// ---------------------------------------------------------------------------
// TInputFile

TInputFile::~TInputFile() { Close(); }

bool TInputFile::Open(const std::string& path) {
  Close();
  FHandle = Keep(OpenDiskFileExclusive(Wide(path), GENERIC_READ, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN));
  return FHandle != -1;
}

bool TInputFile::OpenShared(const std::string& path, int waitMilliseconds) {
  Close();
  FHandle = Keep(OpenDiskFileExclusive(Wide(path), GENERIC_READ, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                       FILE_SHARE_READ, waitMilliseconds));
  return FHandle != -1;
}

bool TInputFile::SetPosition(std::uint64_t position) {
  if (FHandle == -1 || position > static_cast<std::uint64_t>(LLONG_MAX)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  return ::SetFilePointerEx(H(FHandle), to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t TInputFile::Length() const {
  LARGE_INTEGER size{};
  if (FHandle == -1 || !::GetFileSizeEx(H(FHandle), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

std::int64_t TInputFile::Read(void* buffer, std::size_t count) {
  if (FHandle == -1) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t left = count - done;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(H(FHandle), out + done, chunk, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

void TInputFile::Close() {
  if (FHandle != -1) ::CloseHandle(H(FHandle));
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

  // The new file keeps what an existing one shows in a folder listing
  // (hidden, system, not indexed), as the POSIX side keeps the mode.
  DWORD keep = 0;
  const std::wstring wide = Wide(path);
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  const bool exists = attrs != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    // Claim the existing file without touching its contents: it must be a
    // disk file we may write, not marked read-only, not held elsewhere.
    if ((attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
    const HANDLE held = OpenDiskFileExclusive(wide, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL);
    if (held == INVALID_HANDLE_VALUE) return false;
    FHeld = Keep(held);
    BY_HANDLE_FILE_INFORMATION info{};
    if (followLink && ::GetFileInformationByHandle(held, &info) && info.nNumberOfLinks > 1) {
      FInPlace = true;
      return true;
    }
    if (followLink && OwnedByAnother(held)) {
      FInPlace = true;
      return true;
    }
    // A link is written through, as an ordinary open would: the file it
    // points to gets the new contents, the link stays a link.
    if (followLink) FTarget = FinalName(path, held);
    keep = attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE);
  } else {
    const DWORD why = ::GetLastError();
    if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) return false;
    // A name no Windows file system holds (over 255 UTF-16 units) is refused
    // here, as an open would refuse it, and not only when the finished
    // temporary cannot be renamed to it.
    const std::size_t from = wide.find_last_of(L"/\\:");
    if (wide.size() - (from == std::wstring::npos ? 0 : from + 1) > 255) return false;
  }

  // A fresh name beside the target; CREATE_NEW never takes over a file that
  // is already there, so a clash just tries the next name.
  static std::atomic<unsigned> serial{0};
  InstallCleanupHandler();
  const std::string stem = FolderWithSeparator(FTarget) + TemporaryStem(BaseOf(FTarget));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%08lX%04X", static_cast<unsigned long>(::GetCurrentProcessId()),
                  (serial.fetch_add(1) + static_cast<unsigned>(::GetTickCount())) & 0xFFFFu);
    const std::string temp = stem + tag;
    DWORD why = 0;
    {
      TCleanupLock quiet;
      const HANDLE h = OpenDiskFileExclusive(Wide(temp), GENERIC_READ | GENERIC_WRITE | DELETE,
                                             CREATE_NEW, keep != 0 ? keep : FILE_ATTRIBUTE_NORMAL);
      if (h != INVALID_HANDLE_VALUE) {
        FHandle = Keep(h);
        FTemporary = temp;
        FCleanupSlot = ListTemporary(h);
        return true;
      }
      why = ::GetLastError();
    }
    if (why == ERROR_ACCESS_DENIED && exists && followLink) {
      // A folder we may not create in, holding a file we may write.
      FInPlace = true;
      return true;
    }
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) break;
  }
  Discard();
  return false;
}

bool TOutputFile::Write(const void* data, std::size_t count) {
  if (FInPlace) {
    if (FHeld == -1) return false;
    const auto* in = static_cast<const unsigned char*>(data);
    try {
      FPending.insert(FPending.end(), in, in + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  if (FHandle == -1) return false;
  return WriteAll(H(FHandle), data, count);
}

bool TOutputFile::Flush() {
  if (FInPlace) return FHeld != -1;
  return FHandle != -1 && ::FlushFileBuffers(H(FHandle)) != 0;
}

bool TOutputFile::Commit() {
  if (FInPlace) {
    const bool stored = CommitInPlace();
    Discard();
    return stored;
  }
  if (FHandle == -1) return false;
  if (!::FlushFileBuffers(H(FHandle))) return false;
  bool stored = false;
  {
    TCleanupLock quiet;
    const HANDLE temp = H(FHandle);
    FHandle = -1;
    StrikeTemporary(FCleanupSlot);
    const bool closed = ::CloseHandle(temp) != 0;
    if (FHeld != -1) ::CloseHandle(H(FHeld));
    FHeld = -1;
    stored = closed && ::MoveFileExW(Wide(FTemporary).c_str(), Wide(FTarget).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (stored) FTemporary.clear();
  }
  Discard();  // on failure: the temporary goes, the old file stays as it was
  return stored;
}

bool TOutputFile::CommitInPlace() {
  if (FHeld == -1) return false;
  const HANDLE h = H(FHeld);
  TCleanupLock quiet;  // the file is never left half old, half new
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size) || size.QuadPart < 0) return false;
  std::vector<unsigned char> old;
  try {
    old.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!MoveTo(h, 0) || !ReadAll(h, old.data(), old.size())) return false;

  if (MoveTo(h, 0) && WriteAll(h, FPending.data(), FPending.size()) && MoveTo(h, FPending.size()) &&
      ::SetEndOfFile(h) && ::FlushFileBuffers(h)) {
    return true;
  }
  // Put the old bytes back, at their old length.
  if (MoveTo(h, 0)) WriteAll(h, old.data(), old.size());
  if (MoveTo(h, old.size())) ::SetEndOfFile(h);
  ::FlushFileBuffers(h);
  return false;
}

void TOutputFile::DropTemporary() {
  TCleanupLock quiet;
  StrikeTemporary(FCleanupSlot);
  if (FHandle != -1) ::CloseHandle(H(FHandle));
  FHandle = -1;
  if (!FTemporary.empty()) ::DeleteFileW(Wide(FTemporary).c_str());
  FTemporary.clear();
}

void TOutputFile::Discard() {
  DropTemporary();
  if (FHeld != -1) ::CloseHandle(H(FHeld));
  FHeld = -1;
  FPending.clear();
}

TemporarySweep RemoveUnheldTemporary(const std::string& path) {
  // A live run holds its temporaries without FILE_SHARE_DELETE, so the
  // removal fails for those, with a sharing violation, and succeeds for a
  // gone run's. Windows names no holder, so that failure is the sign of a
  // live run: it is left alone, without a warning.
  if (::DeleteFileW(Wide(path).c_str()) != 0) return TemporarySweep::Removed;
  switch (::GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return TemporarySweep::Live;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return TemporarySweep::Gone;
    default:
      return TemporarySweep::Stuck;
  }
}

}  // namespace vokt::platform
