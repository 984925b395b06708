#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#ifndef VOKT_EXE_DEFAULT
#define VOKT_EXE_DEFAULT "vokt"
#endif

namespace vokt::test {

namespace {
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  if (text == nullptr) return words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The argument vector for execvp: pointers into words, ending in null.
std::vector<char*> ExecArgv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Our environment as NAME=VALUE words, with the given variables set in it.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> words;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view word = *e;
    const std::string_view name = word.substr(0, word.find('='));
    const bool replaced = std::any_of(set.begin(), set.end(),
                                      [&](const auto& variable) { return variable.first == name; });
    if (!replaced) words.emplace_back(word);
  }
  for (const auto& [name, value] : set) words.push_back(name + "=" + value);
  return words;
}

// Collects both outputs until the child has exited and its pipes are empty,
// and returns its wait status (and its resource use). The end of the pipes alone is not waited for:
// a launcher may leave a helper behind (Wine starts its services with the
// first program) that still holds them open.
int Drain(pid_t pid, int fdOut, int fdErr, std::string& out, std::string& err, rusage& usage) {
  pollfd fds[2] = {{fdOut, POLLIN, 0}, {fdErr, POLLIN, 0}};
  int open = 2;
  int status = 0;
  bool exited = false;
  char buf[65536];
  while (open > 0) {
    if (!exited) {
      const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
      exited = done == pid || (done < 0 && errno != EINTR);
      if (exited) {
        // From now on, empty pipes end the wait.
        for (auto& f : fds) {
          if (f.fd >= 0) ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) | O_NONBLOCK);
        }
      }
    }
    const int ready = ::poll(fds, 2, exited ? 0 : 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 && !exited) continue;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0) continue;
      if (!exited && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
        any = true;
      } else if (n < 0 && errno == EINTR) {
        any = true;
      } else if (n == 0 || !exited || errno != EAGAIN) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    if (exited && !any) {
      for (auto& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
      }
      open = 0;
    }
  }
  if (!exited) {
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  return status;
}
}  // namespace

std::string VoktPath() {
  const char* exe = std::getenv("VOKT_EXE");
  return exe != nullptr && *exe != '\0' ? exe : VOKT_EXE_DEFAULT;
}

const passwd* Nobody() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr && pw->pw_uid != 0 ? pw : nullptr;
}

std::optional<RunOptions> WithoutRoot(const std::string& cwd) {
  RunOptions o;
  o.cwd = cwd;
  if (::geteuid() != 0) return o;
  const passwd* pw = Nobody();
  if (pw == nullptr) return std::nullopt;
  o.uid = static_cast<long>(pw->pw_uid);
  o.gid = static_cast<long>(pw->pw_gid);
  try {
    if (RunVokt({}, o).status != 0) return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  return o;
}

bool ThroughLauncher() { return !Words(std::getenv("VOKT_LAUNCHER")).empty(); }

namespace {
// Under Wine a program now and then prints nothing at all. The Windows stage
// re-runs a failed case only when one of its programs was silent like that,
// so each such run names its case in the file VOKT_SILENT_RUNS names (one
// line, written in one call, so that threads do not mix their lines).
void NoteSilentRun(const RunResult& r) {
  const char* log = std::getenv("VOKT_SILENT_RUNS");
  if (log == nullptr || *log == '\0' || !r.out.empty() || !r.err.empty()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  const std::string line = std::string(test->test_suite_name()) + "." + test->name() + "\n";
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}
}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  std::vector<std::string> argv = Words(std::getenv("VOKT_LAUNCHER"));
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  // Everything the child needs is made before the fork: in a process with
  // other threads the child may not allocate.
  std::vector<char*> cargv = ExecArgv(argv);
  std::vector<std::string> envWords = ChildEnvironment(options.env);
  std::vector<char*> cenv = ExecArgv(envWords);

  // Standard input from a file of its own: written whole before the run, so
  // the child never waits on us, and closed with the folder at the end.
  std::optional<TempDir> inputDir;
  int input = -1;
  if (options.stdinBytes) {
    inputDir.emplace();
    const std::string inputPath = *inputDir / "stdin";
    WriteFile(inputPath, *options.stdinBytes);
    input = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (input < 0) throw std::runtime_error("cannot open the child's standard input");

  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(input);
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(input, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (options.gid >= 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.gid)) != 0)) {
      ::_exit(125);
    }
    if (options.uid >= 0 && ::setuid(static_cast<uid_t>(options.uid)) != 0) ::_exit(125);
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    if (options.fileSizeLimit != 0) {
      rlimit lim{options.fileSizeLimit, options.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.timeoutSeconds != 0) ::alarm(options.timeoutSeconds);
    ::execvpe(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::close(input);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult r;
  rusage usage{};
  const int st = Drain(pid, outPipe[0], errPipe[0], r.out, r.err, usage);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  r.maxRssKiB = usage.ru_maxrss;
  if (r.status == 125) throw std::runtime_error("cannot run the program as another user");
  NoteSilentRun(r);
  return r;
}

RunResult RunVokt(const std::vector<std::string>& args, const RunOptions& options) {
  return RunProgram(VoktPath(), args, options);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vokt-test-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = templ;
}

TempDir::~TempDir() {
  const std::string cmd = "chmod -R u+rwx '" + FPath + "' 2>/dev/null; rm -rf '" + FPath + "'";
  if (std::system(cmd.c_str()) != 0) {
    // Leftovers in the temporary folder harm nothing.
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
const char* FileHelper() {
  const char* helper = std::getenv("VOKT_FILE_HELPER");
  return helper != nullptr && *helper != '\0' ? helper : nullptr;
}

// Starts the file helper on the file's name, in the file's folder, with
// pipes to its standard input and from its standard output.
pid_t StartHelper(const char* command, const std::string& path, int& toChild, int& fromChild) {
  std::vector<std::string> argv = Words(std::getenv("VOKT_LAUNCHER"));
  argv.emplace_back(FileHelper());
  argv.emplace_back(command);
  const std::size_t slash = path.rfind('/');
  argv.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);

  std::vector<char*> cargv = ExecArgv(argv);  // before the fork, as in RunProgram

  int in[2];
  int out[2];
  // Close-on-exec, so that no other child (a vokt run, say) keeps the
  // helper's standard input open and the hold from ending.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toChild = in[1];
  fromChild = out[0];
  return pid;
}

int Wait(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

HeldFile::HeldFile(const std::string& path) {
  if (FileHelper() == nullptr) {
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0 || ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      throw std::runtime_error("cannot hold " + path);
    }
    return;
  }
  // The helper says "held" once it has the file; anything else (it ends
  // without a word) means it could not.
  int fromChild = -1;
  FPid = StartHelper("hold", path, FFd, fromChild);
  std::string said;
  char c = 0;
  while (said.size() < 16 && ::read(fromChild, &c, 1) == 1 && c != '\n') said += c;
  ::close(fromChild);
  if (said != "held" && said != "held\r") {
    ::close(FFd);
    Wait(FPid);
    throw std::runtime_error("the file helper cannot hold " + path);
  }
}

HeldFile::~HeldFile() {
  if (FFd >= 0) ::close(FFd);  // for the helper: the end of its standard input
  if (FPid > 0) Wait(FPid);
}

void MakeReadOnly(const std::string& path) {
  if (FileHelper() == nullptr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), st.st_mode & ~0222u) != 0) {
      throw std::runtime_error("cannot make " + path + " read-only");
    }
    return;
  }
  int toChild = -1;
  int fromChild = -1;
  const pid_t pid = StartHelper("readonly", path, toChild, fromChild);
  ::close(toChild);
  ::close(fromChild);
  if (Wait(pid) != 0)
    throw std::runtime_error("the file helper cannot make " + path + " read-only");
}

}  // namespace vokt::test
