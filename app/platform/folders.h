// Names as paths, and folders made on the way to a file: the one place above
// the system layer where a UTF-8 name becomes a std::filesystem path (on
// Windows a narrow path would be read in the ANSI code page, not as UTF-8).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vokt::platform {

// The path a UTF-8 name stands for, and back.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

// Makes the folder (UTF-8) and the folders above it when missing. Empty when
// the folder is there afterwards; the system's reason otherwise, after
// removing what the call made on the way. `made`, when given, gets the
// folders this call made, the uppermost first.
inline std::string MakeFolders(const std::string& folder,
                               std::vector<std::filesystem::path>* made = nullptr) {
  const std::filesystem::path path = PathFromUtf8(folder);
  std::vector<std::filesystem::path> missing;
  std::error_code e;
  for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p, e);
       p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  std::filesystem::create_directories(path, e);
  if (e) {
    // Those made before the failure go again (each only when empty).
    std::error_code ignored;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
      std::filesystem::remove(*it, ignored);
    return e.message();
  }
  if (made != nullptr) made->insert(made->end(), missing.begin(), missing.end());
  return {};
}

}  // namespace vokt::platform
