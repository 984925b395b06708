// Command-line arguments more than one command takes, worded alike in every
// command's help. Kept out of common.h: what the commands share there is
// built without CLI11, for the unit tests that link it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quorvane {

// The IMAGE and OFFSET arguments of a command that reads the stream at an
// offset of an image.
inline void AddImageAndOffset(CLI::App& sub, std::string& image, std::string& offset) {
  sub.add_option("IMAGE", image, "file holding the stream, or - for standard input")->required();
  sub.add_option("OFFSET", offset, "where the stream begins, in hex: DFC4, $DFC4, 0xDFC4")
      ->required();
}

}  // namespace quorvane
