/*
 * Picks the program for each run: QUORVANE_EXE when set and not empty, else the build's
 * QUORVANE_EXE_DEFAULT, else the bare name "quorvane".
 */
#include "run.h"

#include <cstdlib>

#ifndef QUORVANE_EXE_DEFAULT
#define QUORVANE_EXE_DEFAULT "quorvane"
#endif

namespace quorvane::test {

bool UnderLauncher() { return vokt::test::ThroughLauncher(); }

Ran RunQuorvane(const std::vector<std::string>& args, const RunSetup& setup) {
  const char* exe = std::getenv("QUORVANE_EXE");
  return vokt::test::RunProgram(exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT, args,
                                setup);
}

}  // namespace quorvane::test
