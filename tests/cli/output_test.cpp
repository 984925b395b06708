// How an output file takes its place: under any name the system can create,
// without changing what the user sees of the file it replaces (its inode and
// hard links, its owner, a folder we may not create in), and without leaving
// a temporary behind when the job is ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/folder_test.h"
#include "support/known_streams.h"
#include "support/process.h"

namespace vokt::test {
namespace {

// The worked example stream and what it unpacks to.
const std::string kStream = Str(Hex(Known("worked_example").packed));
const std::string kPlain = Str(Hex(Known("worked_example").plain));

std::string PackedBy(const std::string& plain) { return Str(Pack(Ascii(plain))); }

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : ListDir(dir)) {
    if (name.find(".vokt-") != std::string::npos) found.push_back(name);
  }
  return found;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

class Output : public FolderTest {};

TEST_F(Output, NamesUpToTheSystemsLimitAreWritten) {
  // The output names are exactly `length` bytes long; 255 is the limit of
  // the common file systems. Some names replace a file already there.
  for (const std::size_t length : {238u, 239u, 242u, 243u, 250u, 254u, 255u}) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (replacing ? ", replacing" : ", new"));
      // Pack: "<stem>.bin" -> "<stem>.cmp.bin".
      const std::string packIn = std::string(length - 8, 'p') + ".bin";
      const std::string packOut = std::string(length - 8, 'p') + ".cmp.bin";
      // Unpack at 0: "<stem>.bin" -> "<stem>.0000.bin", in a folder.
      const std::string unpackIn = "sub/" + std::string(length - 9, 'u') + ".bin";
      const std::string unpackOut = "sub/" + std::string(length - 9, 'u') + ".0000.bin";
      ASSERT_EQ(::mkdir(At("sub").c_str(), 0755), 0);
      WriteFile(At(packIn), kPlain);
      WriteFile(At(unpackIn), kStream);
      if (replacing) {
        WriteFile(At(packOut), std::string(100, 'o'));
        WriteFile(At(unpackOut), std::string(100, 'o'));
      }

      RunResult r = Run({packIn});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(ReadFile(At(packOut)), PackedBy(kPlain));
      r = Run({unpackIn, "0"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(ReadFile(At(unpackOut)), kPlain);

      std::vector<std::string> names{packIn, packOut, "sub"};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(ListDir(dir.path()), names);
      EXPECT_EQ(ListDir(At("sub")).size(), 2u);
      ASSERT_EQ(std::system(("rm -rf '" + dir.path() + "'/*").c_str()), 0);
    }
  }
}

TEST_F(Output, AnOutputNameTooLongForTheFolderCannotBeOpened) {
  // The inputs' names fit (255 bytes at most); the outputs', longer by the
  // tag, do not.
  const struct {
    std::string input;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {std::string(248, 'p') + ".bin", {}, std::string(248, 'p') + ".cmp.bin"},
      {std::string(251, 'p') + ".bin", {}, std::string(251, 'p') + ".cmp.bin"},
      {std::string(247, 'u') + ".bin", {"0"}, std::string(247, 'u') + ".0000.bin"},
      {std::string(251, 'u') + ".bin", {"0"}, std::string(251, 'u') + ".0000.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.size());
    ASSERT_GE(c.output.size(), 256u);
    WriteFile(At(c.input), c.args.empty() ? kPlain : kStream);
    std::vector<std::string> args{c.input};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args);
    // The report is cut to 255 characters, "exception at 0123ABCD:\n" and
    // all.
    const std::string message = "Unable to open file \"" + c.output + "\".";
    EXPECT_EQ(ReportMessage(r.out), message.substr(0, 255 - 23));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{c.input});
    ::unlink(At(c.input).c_str());
  }
}

TEST_F(Output, AHardLinkedOutputIsRewrittenInPlace) {
  WriteFile(At("in.bin"), kStream);
  // Longer than the new contents: nothing of it may remain.
  const std::string old(100, 'o');
  WriteFile(At("in.0000.bin"), old);
  ASSERT_EQ(::link(At("in.0000.bin").c_str(), At("other-name.bin").c_str()), 0);
  ASSERT_EQ(::chmod(At("in.0000.bin").c_str(), 0640), 0);
  const struct stat before = StatOf(At("in.0000.bin"));

  const RunResult r = Run({"in.bin", "0"});
  EXPECT_EQ(r.status, 0) << r.out;
  const struct stat after = StatOf(At("in.0000.bin"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(ReadFile(At("in.0000.bin")), kPlain);
  EXPECT_EQ(ReadFile(At("other-name.bin")), kPlain) << "the other name sees the new contents";
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"in.0000.bin", "in.bin", "other-name.bin"}));
}

TEST_F(Output, AnInPlaceWriteThatFailsPutsTheOldBytesBack) {
  if (ThroughLauncher()) GTEST_SKIP() << "a launcher's start-up writes files of its own";
  // RLIMIT_FSIZE makes the disk look full past `limit` bytes of a file.
  std::string plain;
  for (int i = 0; plain.size() < 20000; ++i)
    plain += "line " + std::to_string(i * 7919 % 1000) + "\n";
  const std::string packed = PackedBy(plain);
  ASSERT_GT(packed.size(), 1024u);
  WriteFile(At("p.bin"), plain);
  WriteFile(At("s.bin"), packed);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    std::string old;
  } cases[] = {
      {"pack over a shorter file", {"p.bin"}, "p.cmp.bin", std::string(100, 'o')},
      {"unpack over a shorter file", {"s.bin", "0"}, "s.0000.bin", std::string(1000, 'o')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At(c.output), c.old);
    ASSERT_EQ(::link(At(c.output).c_str(), At("link.bin").c_str()), 0);
    const struct stat before = StatOf(At(c.output));
    RunOptions o;
    o.fileSizeLimit = 1024;
    const RunResult r = Run(c.args, o);
    EXPECT_EQ(ReportMessage(r.out), "Unable to write file \"" + c.output + "\".");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(At(c.output)), c.old);
    EXPECT_EQ(StatOf(At(c.output)).st_ino, before.st_ino);
    EXPECT_EQ(StatOf(At(c.output)).st_size, before.st_size);
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    ::unlink(At(c.output).c_str());
    ::unlink(At("link.bin").c_str());
  }
}

TEST_F(Output, AnotherUsersOutputKeepsItsOwner) {
  const passwd* other = Nobody();
  if (::geteuid() != 0 || other == nullptr) GTEST_SKIP() << "needs root to own a file as another";
  WriteFile(At("in.bin"), kPlain);
  WriteFile(At("in.cmp.bin"), "old contents");
  ASSERT_EQ(::chown(At("in.cmp.bin").c_str(), other->pw_uid, other->pw_gid), 0);
  ASSERT_EQ(::chmod(At("in.cmp.bin").c_str(), 0604), 0);
  const struct stat before = StatOf(At("in.cmp.bin"));

  const RunResult r = Run({"in.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  const struct stat after = StatOf(At("in.cmp.bin"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, other->pw_uid);
  EXPECT_EQ(after.st_gid, other->pw_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(ReadFile(At("in.cmp.bin")), PackedBy(kPlain));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"in.bin", "in.cmp.bin"}));
}

TEST_F(Output, AWritableFileInAFolderWithoutWriteRightIsRewritten) {
  const std::optional<RunOptions> user = WithoutRoot(dir.path());
  if (!user) GTEST_SKIP() << "cannot run without root's rights here";
  ASSERT_EQ(::mkdir(At("ro").c_str(), 0755), 0);
  WriteFile(At("ro/in.bin"), kStream);
  WriteFile(At("ro/in.0000.bin"), "old");
  WriteFile(At("ro/in.cmp.bin"), std::string(500, 'o'));
  for (const char* name : {"ro/in.0000.bin", "ro/in.cmp.bin"}) {
    if (user->uid >= 0) {
      ASSERT_EQ(
          ::chown(At(name).c_str(), static_cast<uid_t>(user->uid), static_cast<gid_t>(user->gid)),
          0);
    }
  }
  ASSERT_EQ(::chmod(At("ro").c_str(), 0555), 0);
  const struct stat before = StatOf(At("ro/in.0000.bin"));

  RunResult r = Run({"ro/in.bin", "0"}, *user);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(At("ro/in.0000.bin")), kPlain);
  EXPECT_EQ(StatOf(At("ro/in.0000.bin")).st_ino, before.st_ino);
  r = Run({"ro/in.bin"}, *user);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(At("ro/in.cmp.bin")), PackedBy(kStream));
  EXPECT_EQ(ListDir(At("ro")), (std::vector<std::string>{"in.0000.bin", "in.bin", "in.cmp.bin"}));
}

// Starts vokt (behind VOKT_LAUNCHER, if one is set) in `cwd`, its output
// thrown away, with the ending signals at their default action whatever this
// process has them at.
pid_t StartVokt(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv;
  if (const char* launcher = std::getenv("VOKT_LAUNCHER")) {
    std::istringstream words(launcher);
    for (std::string w; words >> w;) argv.push_back(w);
  }
  argv.push_back(VoktPath());
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }
  return pid;
}

// vokt.exe, run by Wine: Wine turns SIGINT into Ctrl+C, which a Windows
// program ends on with exit code STATUS_CONTROL_C_EXIT (0xC000013A), of which
// the exit status shows the low byte.
bool IsWindowsProgram() {
  const std::string exe = VoktPath();
  return exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0;
}

TEST_F(Output, ASignalWhileWritingLeavesNoTemporary) {
  // Slow enough to pack that the temporary exists for a few milliseconds.
  std::string plain;
  for (std::uint32_t x = 1; plain.size() < 65535;) {
    x = x * 1103515245u + 12345u;
    plain += static_cast<char>('a' + (x >> 16) % 4);
  }
  WriteFile(At("in.bin"), plain);
  struct Case {
    int signal;
    bool existing;  // whether an output of that name is there before
  };
  std::vector<Case> cases{{SIGINT, false}, {SIGTERM, true}, {SIGHUP, false}, {SIGINT, true}};
  if (IsWindowsProgram()) cases = {{SIGINT, false}, {SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(::strsignal(c.signal)) + (c.existing ? ", replacing" : ", new"));
    // A run counts when the signal ended it before its output was in place,
    // which is when the temporary existed. The signal is sent the moment the
    // temporary shows; a run that finishes first is tried again.
    bool caught = false;
    for (int attempt = 0; attempt < 200 && !caught; ++attempt) {
      ::unlink(At("in.cmp.bin").c_str());
      if (c.existing) WriteFile(At("in.cmp.bin"), "old");
      const pid_t pid = StartVokt({"in.bin"}, dir.path());
      ASSERT_GT(pid, 0);
      int status = 0;
      bool ended = false;
      while (!ended && Temporaries(dir.path()).empty()) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
      }
      if (!ended) {
        ::kill(pid, c.signal);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      ASSERT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // done before the signal
      if (IsWindowsProgram()) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << "ends as Ctrl+C would";
      } else {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << "ends as the signal would";
      }
      if (c.existing) {
        caught = ReadFile(At("in.cmp.bin")) == "old";
      } else {
        caught = !Exists(At("in.cmp.bin"));
      }
      std::vector<std::string> names{"in.bin"};
      if (Exists(At("in.cmp.bin"))) names.push_back("in.cmp.bin");
      ASSERT_EQ(ListDir(dir.path()), names);
    }
    EXPECT_TRUE(caught) << "no run was caught while its temporary existed";
  }
}

}  // namespace
}  // namespace vokt::test
