// Path pieces, found by looking at a path's characters from the last one
// backwards. Slash, backslash and colon all separate, on every platform, so a
// Windows path typed into a Linux build script means the same thing.
#pragma once

#include <string>
#include <string_view>

namespace vokt {

// The text after the last separator; the whole path when there is none.
std::string FileNamePart(std::string_view path);
// The text up to and with the last separator ("saves/" of "saves/a.bin");
// empty when there is none.
std::string FolderPart(std::string_view path);
// From the last dot to the end, dot included, when no separator comes after
// that dot; otherwise empty.
std::string FileExtension(std::string_view path);
// The path without FileExtension(path), followed by the new text.
std::string ReplaceExtension(std::string_view path, std::string_view newText);

}  // namespace vokt
