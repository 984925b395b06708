#include "run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

#ifndef QUORVANE_EXE_DEFAULT
#define QUORVANE_EXE_DEFAULT "quorvane"
#endif

namespace quorvane::test {

namespace {
std::vector<std::string> Launcher() {
  std::vector<std::string> words;
  const char* text = std::getenv("VOKT_LAUNCHER");
  if (text == nullptr) return words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}
}  // namespace

bool UnderLauncher() { return !Launcher().empty(); }

Ran RunQuorvane(const std::vector<std::string>& args, const RunSetup& setup) {
  const char* exe = std::getenv("QUORVANE_EXE");
  std::vector<std::string> argv = Launcher();
  argv.emplace_back(exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  // Files, not pipes, for all three streams: nothing to drain, and no
  // deadlock whatever the sizes.
  vokt::test::TempDir io;
  const std::string inPath = io / "in";
  const std::string outPath = io / "out";
  const std::string errPath = io / "err";
  vokt::test::WriteFile(inPath, setup.stdinBytes);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : setup.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (setup.fileSizeLimit != 0) {
      rlimit lim{setup.fileSizeLimit, setup.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  Ran r;
  r.out = vokt::test::ReadFile(outPath);
  r.err = vokt::test::ReadFile(errPath);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return r;
}

}  // namespace quorvane::test
