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
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    const int in = ::open(setup.stdinTerminal ? terminalName.c_str() : "/dev/null",
                          setup.stdinTerminal ? O_RDWR | O_NOCTTY : O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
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
      r.timedOut = true;
      ::kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (terminal >= 0) ::close(terminal);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace vokt::test
