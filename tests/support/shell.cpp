/*
 * Runs a script under /bin/sh in a forked child and waits for it by polling against a deadline.
 * Output goes to files in a temporary folder, not pipes, so a script that prints a lot can't block
 * on a full pipe while the parent only waits. The files are read back once the shell has been
 * reaped.
 */
#include "support/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace vokt::test {

ShellResult RunShell(const std::string& script, const ShellSetup& setup) {
  TempDir io;
  const std::string outPath = io / "out";
  const std::string errPath = io / "err";
  int terminal = -1;
  std::string terminalName;
  if (setup.stdinTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
        ::ptsname(terminal) == nullptr) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminalName = ::ptsname(terminal);
  }
  // The three streams are opened here, before the fork; the child only
  // moves them into place.
  const int streams[3] = {::open(setup.stdinTerminal ? terminalName.c_str() : "/dev/null",
                                 (setup.stdinTerminal ? O_RDWR | O_NOCTTY : O_RDONLY) | O_CLOEXEC),
                          ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                          ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  for (const int fd : streams) {
    if (fd < 0) throw std::runtime_error("cannot open the script's standard streams");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    // The copies dup2 makes don't inherit O_CLOEXEC, so they survive execl while the originals
    // close.
    for (int n = 0; n < 3; ++n) ::dup2(streams[n], n);
    // A failed chdir shows up as status 126, a failed execl as 127; _exit skips the exit handlers
    // and stdio buffers inherited from the test.
    if (::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
    ::setenv("VOKT", setup.vokt.c_str(), 1);
    ::setenv("QUORVANE", setup.quorvane.c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ShellResult r;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(setup.timeoutSeconds);
  int st = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &st, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline && !r.timedOut) {
      // Set once, so the group is killed a single time; the loop then goes on until waitpid reaps
      // the shell.
      r.timedOut = true;
      ::kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (const int fd : streams) ::close(fd);
  // The master side stays open until here, since closing it earlier would hang up the script's
  // terminal.
  if (terminal >= 0) ::close(terminal);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace vokt::test
