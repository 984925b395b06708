// Command-line arguments more than one command takes, worded alike in every
// command's help. Only the command-line files include it: the core below
// them is built without CLI11.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "quorvane/inputs.h"
#include "quorvane/numbers.h"
#include "vokt/scan.hpp"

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

// --min-size and -j of the commands that scan an image, as the scanner takes
// them (no -j: one thread per processor).
inline vokt::ScanOptions ScanOptionsFrom(const std::string& minSize, const std::string& jobs) {
  vokt::ScanOptions options;
  options.min_size = static_cast<std::size_t>(ParseCount(minSize, "--min-size", 1, 65535));
  options.threads = jobs.empty() ? 0u : static_cast<unsigned>(ParseCount(jobs, "-j", 1, 256));
  return options;
}

// --confidence's word (high, medium, low; CLI11 checks it is one of them) as
// the least confidence a find is listed with.
inline vokt::ConfidenceLevel ConfidenceFrom(const std::string& word) {
  return word == "high"     ? vokt::ConfidenceLevel::High
         : word == "medium" ? vokt::ConfidenceLevel::Medium
                            : vokt::ConfidenceLevel::Low;
}

}  // namespace quorvane
