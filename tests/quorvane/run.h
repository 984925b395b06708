// Running the quorvane program in a test, as a script would: in a folder of
// its own, with standard input from a file (or nothing), capturing both
// outputs byte for byte.
//
// The program is QUORVANE_EXE from the environment, or the one built beside
// the tests; VOKT_LAUNCHER (for example "wine") is put in front of it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvane::test {

struct Ran {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;
};

struct RunSetup {
  std::string cwd = ".";
  std::string stdinBytes;  // standard input; empty is an empty input
  // RLIMIT_FSIZE for the child, in bytes; 0 leaves it alone.
  unsigned long long fileSizeLimit = 0;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
};

Ran RunQuorvane(const std::vector<std::string>& args, const RunSetup& setup = {});

// True when the program runs through a launcher (Wine), where some
// POSIX-only faults cannot be staged.
bool UnderLauncher();

}  // namespace quorvane::test
