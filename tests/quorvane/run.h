// Running the quorvane program in a test, as a script would: in a folder of
// its own, with standard input from given bytes (or /dev/null), capturing
// both outputs byte for byte. The run itself is RunProgram of
// tests/support/process.h, the one runner of both programs.
//
// The program is QUORVANE_EXE from the environment, or the one built beside
// the tests; VOKT_LAUNCHER (for example "wine") is put in front of it.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace quorvane::test {

// out, err, status (-1 when it did not exit normally) and signal.
using Ran = vokt::test::RunResult;
// cwd, stdinBytes, fileSizeLimit, env, and the rest of RunOptions.
using RunSetup = vokt::test::RunOptions;

// Throws std::runtime_error when the run cannot be set up.
Ran RunQuorvane(const std::vector<std::string>& args, const RunSetup& setup = {});

// True when the program runs through a launcher (Wine), where some
// POSIX-only faults cannot be staged.
bool UnderLauncher();

}  // namespace quorvane::test
