// The command-line pieces against their definitions: the offset text and the
// three path functions. Input: a text; a NUL byte in it, if any, ends the path
// and starts the new text that ReplaceExtension puts in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.h"
#include "fuzz_check.h"
#include "offset_text_model.h"
#include "text/hex_text.h"
#include "text/paths.h"

namespace {

void CheckOffsetText(const std::string& typed) {
  const std::string marked = vokt::fuzz::MarkedOffset(typed);
  const std::optional<std::uint32_t> expected = vokt::fuzz::ExpectedOffset(marked);
  try {
    const auto got = static_cast<std::uint32_t>(vokt::HexTextToInt(typed));
    FUZZ_CHECK(expected.has_value(), "accepted a text that is refused, as %08X", got);
    FUZZ_CHECK(got == *expected, "value %08X, expected %08X", got, *expected);
  } catch (const vokt::EVoktError& e) {
    FUZZ_CHECK(!expected.has_value(), "refused a text worth %08X", *expected);
    // what() ends at a NUL byte, which a command-line argument cannot hold.
    const std::string message = "\"" + marked + "\" is an invalid integer";
    FUZZ_CHECK(std::string(e.what()) == message.c_str(), "message: %s", e.what());
  }
}

void CheckPaths(const std::string& path, const std::string& newText) {
  // Looking from the last character backwards, slash, backslash and colon
  // separate; the extension is the text from a dot met before any separator.
  const std::size_t sep = path.find_last_of("/\\:");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::size_t stop = path.find_last_of("/\\:.");
  const bool dot = stop != std::string::npos && path[stop] == '.';
  const std::string extension = dot ? path.substr(stop) : std::string();
  const std::string replaced = (dot ? path.substr(0, stop) : path) + newText;

  FUZZ_CHECK(vokt::FileNamePart(path) == name, "FileNamePart");
  FUZZ_CHECK(vokt::FileExtension(path) == extension, "FileExtension");
  FUZZ_CHECK(vokt::ReplaceExtension(path, newText) == replaced, "ReplaceExtension");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckOffsetText(text);
  const std::size_t nul = text.find('\0');
  if (nul == std::string::npos) {
    CheckPaths(text, ".cmp");
  } else {
    CheckPaths(text.substr(0, nul), text.substr(nul + 1));
  }
  return 0;
}
