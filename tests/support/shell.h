// Running a line of shell in a test, for what a program cannot be asked from
// inside one: closed standard streams (">&-"), pipelines between two runs,
// a full device as standard output, loops of runs. The programs are given to
// the script as $VOKT and $QUORVANE.
#pragma once

#include <string>

namespace vokt::test {

struct ShellResult {
  std::string out;  // the script's standard output
  std::string err;  // and its standard error
  int status = -1;  // exit status, or -1 when it did not exit normally
  bool timedOut = false;
};

struct ShellSetup {
  std::string cwd = ".";
  std::string vokt;      // $VOKT
  std::string quorvane;  // $QUORVANE
  // Standard input is a terminal (a pseudo-terminal nobody types on); else
  // the null device.
  bool stdinTerminal = false;
  // The script and all it started are killed after this many seconds.
  unsigned timeoutSeconds = 120;
};

ShellResult RunShell(const std::string& script, const ShellSetup& setup);

}  // namespace vokt::test
