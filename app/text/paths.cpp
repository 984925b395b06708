/*
 * Cuts paths at places found by scanning backwards. FolderPart is whatever FileNamePart leaves,
 * and both extension functions rely on ExtensionDot, so they agree on where an extension starts.
 */
#include "text/paths.h"

namespace vokt {

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Index of the dot that starts the extension, or npos.
std::size_t ExtensionDot(std::string_view path) {
  // The index is tested before it is decremented, so the unsigned count stops at zero and an empty
  // path skips the loop.
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return i;
    // A dot in a folder name is no extension: "a.b/c" has none.
    if (IsSeparator(path[i])) break;
  }
  return std::string_view::npos;
}
}  // namespace

std::string FileNamePart(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) return std::string(path.substr(i + 1));
  }
  return std::string(path);
}

std::string FolderPart(std::string_view path) {
  return std::string(path.substr(0, path.size() - FileNamePart(path).size()));
}

std::string FileExtension(std::string_view path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ReplaceExtension(std::string_view path, std::string_view newText) {
  const std::size_t dot = ExtensionDot(path);
  std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
  out.append(newText);
  return out;
}

}  // namespace vokt
