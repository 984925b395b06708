// Names as paths, and folders made on the way to a file: the one place above
// the system layer where a UTF-8 name becomes a std::filesystem path (on
// Windows a narrow path would be read in the ANSI code page, not as UTF-8).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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
// the folder is there afterwards; the system's reason otherwise.
inline std::string MakeFolders(const std::string& folder) {
  std::error_code made;
  std::filesystem::create_directories(PathFromUtf8(folder), made);
  return made ? made.message() : std::string();
}

}  // namespace vokt::platform
