// Command-line arguments more than one command takes, worded alike in every
// command's help. Only the command-line files include it: the core below
// them is built without CLI11.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "quorvane/inputs.h"
#include "quorvane/numbers.h"

namespace quorvane {

// The IMAGE and OFFSET arguments of a command that reads the stream at an
// offset of an image.
inline void AddImageAndOffset(CLI::App& sub, std::string& image, std::string& offset) {
  sub.add_option("IMAGE", image, "file holding the stream, or - for standard input")->required();
  sub.add_option("OFFSET", offset, "where the stream begins, in hex: DFC4, $DFC4, 0xDFC4")
      ->required();
}

// --wait SECONDS of the commands that change an image in place.
inline void AddWaitOption(CLI::App& sub, std::string& seconds) {
  sub.add_option("--wait", seconds,
                 "seconds to wait for programs reading IMAGE to let go of it, 0 to 3600 "
                 "(default: 10)")
      ->type_name("SECONDS");
}

// --wait's value: the default when it was not given.
inline unsigned WaitSeconds(const std::string& seconds) {
  return seconds.empty() ? kDefaultWaitSeconds
                         : static_cast<unsigned>(ParseCount(seconds, "--wait", 0, 3600));
}

// --json of every command: the report as one JSON object on standard output.
inline void AddJsonOption(CLI::App& sub, bool& json) {
  sub.add_flag("--json", json, "print the report as one JSON object");
}

}  // namespace quorvane
