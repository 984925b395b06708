// Does to a file, the Windows way, what the whole-program tests need done
// behind vokt.exe's back when it runs under Wine:
//
//   vokt_file_helper hold NAME      opens NAME with no sharing, writes "held"
//                                   and a line end, and keeps it open until
//                                   standard input ends
//   vokt_file_helper readonly NAME  sets the read-only attribute of NAME
//
// Exit status 0 when done, 1 when NAME could not be held or changed, 2 for a
// command line it does not know.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {
int Hold(const wchar_t* name) {
  const HANDLE h =
      ::CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD n = 0;
  if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &n, nullptr)) return 1;
  char buffer[64];
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) &&
         n != 0) {
  }
  ::CloseHandle(h);
  return 0;
}

int MakeReadOnly(const wchar_t* name) {
  const DWORD attrs = ::GetFileAttributesW(name);
  if (attrs == INVALID_FILE_ATTRIBUTES) return 1;
  return ::SetFileAttributesW(name, attrs | FILE_ATTRIBUTE_READONLY) ? 0 : 1;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"hold") return Hold(argv[2]);
  if (command == L"readonly") return MakeReadOnly(argv[2]);
  return 2;
}
