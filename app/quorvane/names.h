// Names of files as quorvane's messages show them, and the output names
// vokt gives by default.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// "\"game.bin\"", or "standard input" / "standard output" for "-".
std::string InputName(const std::string& name);
std::string OutputName(const std::string& name);

// The default output names, as vokt gives them: "game.bin" at DFC4 gives
// "game.DFC4.bin"; "script.bin" packed gives "script.cmp.bin".
std::string UnpackedName(const std::string& image, std::uint64_t offset);
std::string PackedName(const std::string& input);

}  // namespace quorvane
