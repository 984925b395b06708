// quorvane killed with SIGKILL at random points of its work, which no
// handler can tidy up after: every file it writes is then exactly as it was
// or exactly as the finished run makes it; build's depfile and patch are never
// newer than a stale image (nor the depfile than a stale patch); no undo
// record stands in the way of recover; and the next run leaves no
// temporaries.
//
// Each command is killed VOKT_KILL_RUNS times (default 12; 100 for the full
// count), at a delay drawn from the length of a whole run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "fixtures.h"

extern char** environ;

namespace quorvane::test {
namespace {

int Runs() {
  const char* runs = std::getenv("VOKT_KILL_RUNS");
  return runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : 12;
}

std::string Program() {
  const char* exe = std::getenv("QUORVANE_EXE");
  return exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
}

// Starts the program in `cwd` with its output thrown away; kills it after
// `delay` (when it has not ended by then); true when it was killed.
bool RunAndKill(const std::string& cwd, const std::vector<std::string>& args,
                std::chrono::microseconds delay) {
  std::vector<std::string> all{Program()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + all[0]);
  std::this_thread::sleep_for(delay);
  const bool killed = ::kill(pid, SIGKILL) == 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return killed && WIFSIGNALED(status);
}

// The bytes of a file, or nullopt when there is none.
std::optional<std::string> Contents(const std::string& path) {
  if (!Exists(path)) return std::nullopt;
  return ReadFile(path);
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> left;
  for (const std::string& name : ListDir(folder)) {
    if (name.find(".vokt-") != std::string::npos) left.push_back(folder + "/" + name);
  }
  return left;
}

class Killed : public QuorvaneTest {
 protected:
  void SetUp() override {
    if (UnderLauncher()) GTEST_SKIP() << "SIGKILL of a program under Wine";
  }
  // How long a whole run takes, so that the kills land all over it. A
  // command that may run again as it is (its outputs replaced with -f) is
  // timed `times` times and the shortest taken, so that one run slowed by a
  // busy machine does not put most kills after the end.
  std::chrono::microseconds TimeOf(const std::vector<std::string>& args, int times = 1) {
    std::chrono::microseconds shortest = std::chrono::microseconds::max();
    for (int i = 0; i < times; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const Ran r = Q(args);
      EXPECT_EQ(r.status, 0) << r.err;
      shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    return shortest;
  }
  std::chrono::microseconds Draw(std::chrono::microseconds whole) {
    std::uniform_int_distribution<long> d(0, whole.count() * 5 / 4);
    return std::chrono::microseconds(d(random_));
  }

  std::mt19937 random_{20261221};
};

TEST_F(Killed, BuildLeavesEachOutputOldOrNewAndNeverAheadOfTheImage) {
  PutSample("game.bin");
  WriteFile(At("m.toml"),
            "base = \"game.bin\"\noutput = \"out/new.bin\"\npatch = \"out/new.bps\"\n"
            "[[free]]\nstart = 0x5000\nend = 0x6000\n"
            "[[stream]]\nname = \"dialogue\"\noffset = 0x2000\ninput = \"script.txt\"\n");
  const std::vector<std::string> build{"build", "m.toml", "--depfile", "out/new.d", "-q"};
  const std::vector<std::string> files{"out/new.bin", "out/new.bps", "out/new.d"};
  // The outputs of the old script and of the new one, from whole runs.
  std::map<std::string, std::string> oldFiles, newFiles;
  WriteFile(At("script.txt"), SampleScript() + "the new ending.\r\n");
  ASSERT_EQ(Q(build).status, 0);
  for (const std::string& f : files) newFiles[f] = ReadFile(At(f));
  WriteFile(At("script.txt"), FittingEdit());
  const auto whole = TimeOf(build);
  for (const std::string& f : files) oldFiles[f] = ReadFile(At(f));

  int killed = 0;
  for (int run = 0; run < Runs(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WriteFile(At("script.txt"), SampleScript() + "the new ending.\r\n");
    WriteFile(At("script.txt"), FittingEdit());
    ASSERT_EQ(Q(build).status, 0);  // back to the old outputs
    // Every other run packs anew and writes its cache entries.
    if (run % 2 == 0) std::filesystem::remove_all(At("out/quorvane-cache"));
    WriteFile(At("script.txt"), SampleScript() + "the new ending.\r\n");
    killed += RunAndKill(dir.path(), build, Draw(whole)) ? 1 : 0;
    std::map<std::string, bool> isNew;
    for (const std::string& f : files) {
      const std::optional<std::string> now = Contents(At(f));
      ASSERT_TRUE(now == oldFiles[f] || now == newFiles[f]) << f << " is neither old nor new";
      isNew[f] = now == newFiles[f] && now != oldFiles[f];
    }
    EXPECT_TRUE(isNew["out/new.bin"] || !isNew["out/new.bps"])
        << "a new patch beside the old image";
    EXPECT_TRUE(isNew["out/new.bin"] || !isNew["out/new.d"])
        << "a new depfile beside the old image";
    EXPECT_TRUE(isNew["out/new.bps"] || !isNew["out/new.d"])
        << "a new depfile beside the old patch";
    // The next run finishes the job and sweeps what the killed one left.
    ASSERT_EQ(Q(build).status, 0);
    for (const std::string& f : files) EXPECT_EQ(ReadFile(At(f)), newFiles[f]) << f;
    EXPECT_EQ(Temporaries(At("out")), std::vector<std::string>{});
    EXPECT_EQ(Temporaries(At("out/quorvane-cache")), std::vector<std::string>{});
  }
  EXPECT_GT(killed, 0) << "no run was caught before its end";
}

TEST_F(Killed, InsertWithItsPatchLeavesNothingThatBlocksRecover) {
  PutSample("game.bin");
  const std::string original = SampleImage();
  WriteFile(At("edit.txt"), FittingEdit());
  const std::vector<std::string> insert{"insert",  "game.bin", "2000", "edit.txt",
                                        "--patch", "p.ips",    "-f",   "-q"};
  const auto whole = TimeOf(insert);
  const std::string changed = ReadFile(At("game.bin"));
  const std::string patch = ReadFile(At("p.ips"));
  ASSERT_NE(changed, original);

  int killed = 0;
  for (int run = 0; run < Runs(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WriteFile(At("game.bin"), original);
    ::unlink(At("p.ips").c_str());
    killed += RunAndKill(dir.path(), insert, Draw(whole)) ? 1 : 0;
    const std::optional<std::string> patchNow = Contents(At("p.ips"));
    EXPECT_TRUE(!patchNow || *patchNow == patch) << "a partial patch";
    // recover puts a torn write right and leaves the image old or new.
    const Ran r = Q({"recover", "game.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string image = ReadFile(At("game.bin"));
    ASSERT_TRUE(image == original || image == changed) << "the image is neither old nor new";
    EXPECT_TRUE(!patchNow || image == changed) << "the patch of a change that is not there";
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
  EXPECT_GT(killed, 0) << "no run was caught before its end";
}

// Commands that write one file or a set of independent ones.
TEST_F(Killed, ScanExtractAndPatchApplyLeaveEachFileOldOrNew) {
  PutSample("game.bin");
  WriteFile(At("edit.txt"), FittingEdit());
  ASSERT_EQ(Q({"insert", "game.bin", "2000", "edit.txt", "-o", "edited.bin"}).status, 0);
  ASSERT_EQ(Q({"patch", "create", "game.bin", "edited.bin", "-o", "p.bps"}).status, 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string folder;  // where its outputs go
  } commands[] = {
      {"scan --extract", {"scan", "game.bin", "--extract", "x", "-f", "-q"}, "x"},
      {"patch apply", {"patch", "apply", "game.bin", "p.bps", "-o", "y/out.bin", "-f", "-q"}, "y"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::mkdir(At(c.folder).c_str(), 0755), 0);
    const auto whole = TimeOf(c.args, 3);
    std::map<std::string, std::string> done;
    for (const std::string& name : ListDir(At(c.folder)))
      done[name] = ReadFile(At(c.folder) + "/" + name);
    ASSERT_FALSE(done.empty());
    int killed = 0;
    for (int run = 0; run < Runs(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // The old state: every output holds other bytes.
      for (const auto& [name, bytes] : done) WriteFile(At(c.folder) + "/" + name, "old " + name);
      killed += RunAndKill(dir.path(), c.args, Draw(whole)) ? 1 : 0;
      for (const auto& [name, bytes] : done) {
        const std::string now = ReadFile(At(c.folder) + "/" + name);
        EXPECT_TRUE(now == bytes || now == "old " + name) << name << " is neither old nor new";
      }
      ASSERT_EQ(Q(c.args).status, 0);
      EXPECT_EQ(Temporaries(At(c.folder)), std::vector<std::string>{});
    }
    EXPECT_GT(killed, 0) << "no run was caught before its end";
  }
}

}  // namespace
}  // namespace quorvane::test
