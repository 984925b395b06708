// Names as messages show them, and the default output names (see names.h).
#include "quorvane/names.h"

#include "quorvane/offset_text.h"
#include "text/paths.h"
#include "text/wording.h"

namespace quorvane {

std::string InputName(const std::string& name) {
  return name == "-" ? "standard input" : vokt::Quoted(name);
}

std::string OutputName(const std::string& name) {
  return name == "-" ? "standard output" : vokt::Quoted(name);
}

std::string UnpackedName(const std::string& image, std::uint64_t offset) {
  std::string tag = ".";
  // Dropping the two characters of "0x" leaves at least four digits: offset 0x20 gives the tag
  // ".0020", and "game.bin" becomes "game.0020.bin".
  tag += OffsetText(offset).substr(2);
  tag += vokt::FileExtension(image);
  return vokt::ReplaceExtension(image, tag);
}

std::string PackedName(const std::string& input) {
  // The tag takes the old extension's place and ends with it, so "script.bin" swaps ".bin" for
  // ".cmp.bin".
  std::string tag = ".cmp";
  tag += vokt::FileExtension(input);
  return vokt::ReplaceExtension(input, tag);
}

}  // namespace quorvane
