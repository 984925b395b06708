// Opening a file on Windows while another program may hold it for a moment:
// a sharing violation is tried again every few milliseconds for a bounded
// time, as a reader finishing is worth waiting for. Both Windows files that
// open images (windows.cpp, image_patch_windows.cpp) open through here.
#pragma once

#include <string>

#include "platform/windows_text.h"

namespace vokt::platform {

// CreateFileW, tried again for up to `waitMilliseconds` while it fails with
// ERROR_SHARING_VIOLATION. INVALID_HANDLE_VALUE when it still fails then.
inline HANDLE CreateFileWaiting(const std::wstring& name, DWORD access, DWORD share,
                                DWORD disposition, DWORD attributes, int waitMilliseconds) {
  for (int waited = 0;; waited += 10) {
    const HANDLE h =
        ::CreateFileW(name.c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION ||
        waited >= waitMilliseconds) {
      return h;
    }
    ::Sleep(10);
  }
}

}  // namespace vokt::platform
