// The file plan through the real program: no run writes a file it reads, or
// one file twice, whatever name (a link, a hard link, another spelling) leads
// to it; manifests write only inside their folder; build's outputs change as
// a group; depfiles that make and ninja read back as written; the image
// under insert's lock is the one its name shows; temporaries of runs that
// are gone are swept by the next run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "fixtures.h"
#include "support/shell.h"

namespace quorvane::test {
namespace {

// Every file of a folder and its subfolders, by name, with its bytes (a link
// shows as "-> TARGET").
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                         const std::string& as) {
    for (const std::string& name : ListDir(path)) {
      const std::string full = path + "/" + name;
      struct stat st {};
      if (::lstat(full.c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        char to[4096];
        const ssize_t n = ::readlink(full.c_str(), to, sizeof to);
        files[as + name] = "-> " + std::string(to, n > 0 ? static_cast<std::size_t>(n) : 0);
      } else if (S_ISDIR(st.st_mode)) {
        walk(full, as + name + "/");
      } else {
        files[as + name] = ReadFile(full);
      }
    }
  };
  walk(folder, "");
  return files;
}

// The sample image, an edit of its script that fits the room, a manifest
// that builds the edit into out.bin with the patch out.bps, and one build
// done, so that every output exists (a hard link needs a file to point to).
class FilePlanRun : public QuorvaneTest {
 protected:
  void SetUp() override {
    if (UnderLauncher()) GTEST_SKIP() << "links and locks are staged with POSIX calls";
    PutSample("game.bin");
    WriteFile(At("script.txt"), FittingEdit());
    WriteFile(At("m.toml"), Manifest());
    ASSERT_EQ(Q({"build", "m.toml", "--depfile", "out.d"}).status, 0);
    ASSERT_EQ(Q({"patch", "create", "game.bin", "out.bin", "-o", "p.bps"}).status, 0);
  }

  static std::string Manifest(const std::string& output = "out.bin",
                              const std::string& patch = "out.bps",
                              const std::string& input = "script.txt") {
    return "base = \"game.bin\"\noutput = \"" + output + "\"\npatch = \"" + patch +
           "\"\n\n[[stream]]\nname = \"dialogue\"\noffset = 0x2000\ninput = \"" + input + "\"\n";
  }

  vokt::test::ShellResult Sh(const std::string& script) {
    vokt::test::ShellSetup setup;
    setup.cwd = dir.path();
    const char* exe = std::getenv("QUORVANE_EXE");
    setup.quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
    setup.timeoutSeconds = 60;
    return vokt::test::RunShell(script, setup);
  }

  // No ".NAME.vokt-" temporary anywhere in the folder.
  ::testing::AssertionResult NoTemporaries() const {
    for (const auto& [name, bytes] : Snapshot(dir.path())) {
      if (name.find(".vokt-") != std::string::npos) {
        return ::testing::AssertionFailure() << name << " is left";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

enum class Alias { Direct, Symlink, HardLink };

TEST_F(FilePlanRun, NoCommandWritesAFileItReadsUnderAnyName) {
  // "@" in the arguments or the manifest is the name that leads to `target`:
  // itself (spelt "./target"), a symbolic link to it, or a hard link.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string manifest;  // written as m.toml when not empty
    const char* target;
    const char* link;  // the name of a link to the target
    bool direct;       // also tried with the target's own name
    const char* outputRole;
    const char* inputRole;
  } cases[] = {
      {"a depfile over the base",
       {"build", "m.toml", "--depfile", "@"},
       "",
       "game.bin",
       "l.d",
       true,
       "the depfile",
       "the base image"},
      {"a depfile over the manifest",
       {"build", "m.toml", "--depfile", "@"},
       "",
       "m.toml",
       "l.d",
       true,
       "the depfile",
       "the manifest"},
      {"a depfile over an input",
       {"build", "m.toml", "--depfile", "@"},
       "",
       "script.txt",
       "l.d",
       true,
       "the depfile",
       "the input of stream \"dialogue\""},
      {"a depfile over the output",
       {"build", "m.toml", "--depfile", "@"},
       "",
       "out.bin",
       "l.d",
       true,
       "the depfile",
       "the output"},
      {"a depfile over the patch",
       {"build", "m.toml", "--depfile", "@"},
       "",
       "out.bps",
       "l.d",
       true,
       "the depfile",
       "the patch"},
      {"the output over an input",
       {"build", "m.toml"},
       Manifest("@"),
       "script.txt",
       "l.bin",
       true,
       "the output",
       "the input of stream \"dialogue\""},
      {"the output over the manifest",
       {"build", "m.toml"},
       Manifest("@"),
       "m.toml",
       "l.bin",
       true,
       "the output",
       "the manifest"},
      {"the output over the base",
       {"build", "m.toml"},
       Manifest("@"),
       "game.bin",
       "l.bin",
       true,
       "the output",
       "the base image"},
      {"the patch over the base",
       {"build", "m.toml"},
       Manifest("out.bin", "@"),
       "game.bin",
       "l.bps",
       false,
       "the patch",
       "the base image"},
      {"the patch over the output",
       {"build", "m.toml"},
       Manifest("out.bin", "@"),
       "out.bin",
       "l.bps",
       false,
       "the patch",
       "the output"},
      {"patch create over ORIGINAL",
       {"patch", "create", "game.bin", "out.bin", "-o", "@", "-f", "--format", "bps"},
       "",
       "game.bin",
       "l.bps",
       true,
       "the patch",
       "ORIGINAL"},
      {"patch create over EDITED",
       {"patch", "create", "game.bin", "out.bin", "-o", "@", "-f", "--format", "bps"},
       "",
       "out.bin",
       "l.bps",
       true,
       "the patch",
       "EDITED"},
      {"patch apply over ORIGINAL",
       {"patch", "apply", "game.bin", "p.bps", "-o", "@", "-f"},
       "",
       "game.bin",
       "l.bin",
       true,
       "the output",
       "ORIGINAL"},
      {"patch apply over PATCH",
       {"patch", "apply", "game.bin", "p.bps", "-o", "@", "-f"},
       "",
       "p.bps",
       "l.bin",
       true,
       "the output",
       "PATCH"},
      {"unpack over its image",
       {"unpack", "game.bin", "2000", "-o", "@", "-f"},
       "",
       "game.bin",
       "l.bin",
       true,
       "the output",
       "the image"},
      {"insert -o over IN",
       {"insert", "game.bin", "2000", "script.txt", "-o", "@", "-f"},
       "",
       "script.txt",
       "l.bin",
       true,
       "-o",
       "IN"},
      {"insert's patch over the image",
       {"insert", "game.bin", "2000", "script.txt", "--patch", "@", "-f"},
       "",
       "game.bin",
       "l.ips",
       false,
       "the patch",
       "the image"},
  };
  for (const auto& c : cases) {
    for (const Alias alias : {Alias::Direct, Alias::Symlink, Alias::HardLink}) {
      if (alias == Alias::Direct && !c.direct) continue;
      const char* kinds[] = {"its own name", "a symbolic link", "a hard link"};
      SCOPED_TRACE(std::string(c.what) + ", through " + kinds[static_cast<int>(alias)]);
      std::string name = std::string("./") + c.target;
      if (alias == Alias::Symlink) {
        ASSERT_EQ(::symlink(c.target, At(c.link).c_str()), 0);
        name = c.link;
      } else if (alias == Alias::HardLink) {
        ASSERT_EQ(::link(At(c.target).c_str(), At(c.link).c_str()), 0);
        name = c.link;
      }
      const std::string manifest = ReadFile(At("m.toml"));
      if (!c.manifest.empty()) {
        std::string m = c.manifest;
        m.replace(m.find('@'), 1, name);
        WriteFile(At("m.toml"), m);
      }
      std::vector<std::string> args = c.args;
      for (std::string& a : args) {
        if (a == "@") a = name;
      }
      const auto before = Snapshot(dir.path());
      const Ran r = Q(args);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(std::string(c.outputRole) + " \"" + name + "\" is " + c.inputRole),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("(one file)"), std::string::npos) << r.err;
      EXPECT_EQ(Snapshot(dir.path()), before);
      if (alias != Alias::Direct) ::unlink(At(c.link).c_str());
      WriteFile(At("m.toml"), manifest);
    }
  }
}

TEST_F(FilePlanRun, ScanNeverExtractsOverAnImageOfTheSameRun) {
  // game.bin's stream at 0x2000 unpacks to "game.2000.bin", which is the
  // second image of the run.
  WriteFile(At("game.2000.bin"), SampleImage());
  const auto before = Snapshot(dir.path());
  const Ran r = Q({"scan", "game.bin", "game.2000.bin", "--extract", ".", "-f"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("extracted to \"./game.2000.bin\" is the image \"game.2000.bin\""),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(FilePlanRun, AManifestWritesOnlyInsideItsFolderUnlessAllowed) {
  ASSERT_EQ(::mkdir(At("mod").c_str(), 0755), 0);
  WriteFile(At("precious.txt"), "keep me\n");
  const std::string outside = At("precious.txt");
  const struct {
    const char* what;
    std::string output, patch;
    std::string says;
  } cases[] = {
      {"an output up through ..", "../precious.txt", "p.bps", "the output \"mod/../precious.txt\""},
      {"an absolute output", outside, "p.bps", "the output \"" + outside + "\""},
      {"a patch up through ..", "o.bin", "sub/../../x.bps", "the patch \"mod/sub/../../x.bps\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("mod/m.toml"), "base = \"../game.bin\"\noutput = \"" + c.output +
                                    "\"\npatch = \"" + c.patch +
                                    "\"\n[[stream]]\noffset = 0x2000\ninput = \"../script.txt\"\n");
    const auto before = Snapshot(dir.path());
    Ran r = Q({"build", "mod/m.toml", "--no-cache"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says + " lies outside the manifest's folder"), std::string::npos)
        << r.err;
    EXPECT_EQ(Snapshot(dir.path()), before);
    r = Q({"build", "mod/m.toml", "--no-cache", "--allow-outside"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(UnpackAt(ReadFile(At("precious.txt")), kSampleOffset).plain, FittingEdit());
}

TEST_F(FilePlanRun, ACacheEntryIsReplacedNeverWrittenThrough) {
  const std::string cache = At("quorvane-cache");
  const std::vector<std::string> entries = ListDir(cache);
  ASSERT_FALSE(entries.empty());
  for (const std::string& entry : entries) {
    ASSERT_EQ(::unlink((cache + "/" + entry).c_str()), 0);
    ASSERT_EQ(::symlink("../game.bin", (cache + "/" + entry).c_str()), 0);
  }
  ASSERT_EQ(::link(At("script.txt").c_str(), (cache + "/hard").c_str()), 0);
  const std::string image = ReadFile(At("game.bin"));
  const Ran r = Q({"build", "m.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(At("game.bin")), image);
  EXPECT_EQ(ReadFile(At("script.txt")), FittingEdit());
  for (const std::string& entry : entries) {
    struct stat st {};
    ASSERT_EQ(::lstat((cache + "/" + entry).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << entry << " is still a link";
  }
}

TEST_F(FilePlanRun, ABuildThatCannotWriteItsPatchChangesNothing) {
  // The image would change (a longer script moves), but the patch's folder
  // cannot be made: a file stands where it would be. The folders made for
  // the image on the way go again; one that was there stays.
  WriteFile(At("blocker"), "a file, not a folder\n");
  WriteFile(At("script.txt"), SampleScript());
  ASSERT_EQ(::mkdir(At("there").c_str(), 0755), 0);
  for (const char* output : {"out.bin", "made/deeper/out.bin", "there/made/out.bin"}) {
    SCOPED_TRACE(output);
    WriteFile(At("m.toml"), Manifest(output, "blocker/out.bps"));
    const auto before = Snapshot(dir.path());
    const Ran r = Q({"build", "m.toml", "--depfile", "out.d"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("blocker"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_FALSE(Exists(At("made")));
    EXPECT_TRUE(Exists(At("there")));
    EXPECT_FALSE(Exists(At("there/made")));
  }
}

TEST_F(FilePlanRun, InsertsPatchIsCheckedBeforeTheImageChanges) {
  // An image past 16 MiB whose stream lies past what IPS can reach (a
  // record starts at 0xFFFFFF at the latest and holds 65535 bytes).
  std::string big((std::size_t{1} << 24) + 0x10000, '\0');
  big += SampleImage();
  WriteFile(At("big.bin"), big);
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"a patch in a folder that does not exist",
       {"insert", "game.bin", "2000", "script.txt", "--patch", "nofolder/p.ips"},
       "nofolder/p.ips"},
      {"an IPS change past what IPS reaches",
       {"insert", "big.bin", "1012000", "script.txt", "--patch", "big.ips"},
       "big.ips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot(dir.path());
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST_F(FilePlanRun, InsertChangesTheFileTheNameShowsOnceItHasTheLock) {
  // A reader holds the image while insert waits for it; meanwhile another
  // program renames a copy over the name. The change must land in the file
  // the name shows, not in the one that lost its name.
  const vokt::test::ShellResult r =
      Sh("flock -s game.bin sleep 2 &\n"
         "sleep 0.5\n"
         "\"$QUORVANE\" insert game.bin 2000 script.txt --wait 20 >ins.out 2>ins.err &\n"
         "pid=$!\n"
         "sleep 0.5\n"
         "cp game.bin copy.bin && mv copy.bin game.bin\n"
         "wait $pid; echo \"status $?\"\n"
         "wait\n");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "status 0\n") << ReadFile(At("ins.err"));
  EXPECT_EQ(UnpackAt(ReadFile(At("game.bin")), kSampleOffset).plain, FittingEdit());
}

TEST_F(FilePlanRun, TemporariesOfRunsThatAreGoneAreSwept) {
  // One left by a killed run (held by nobody), one of a run still at work
  // (held, as every live run holds its temporaries).
  WriteFile(At(".out.bin.vokt-dead01"), "half an image");
  WriteFile(At(".game.bin.vokt-dead02"), "half an undo record");
  WriteFile(At(".out.bin.vokt-live01"), "a run at work");
  const vokt::test::ShellResult r =
      Sh("flock .out.bin.vokt-live01 sleep 3 &\n"
         "sleep 0.5\n"
         "\"$QUORVANE\" build -q m.toml; echo \"build $?\"\n"
         "\"$QUORVANE\" insert -q game.bin 2000 script.txt; echo \"insert $?\"\n"
         "wait\n");
  EXPECT_EQ(r.out, "build 0\ninsert 0\n") << r.err;
  EXPECT_FALSE(Exists(At(".out.bin.vokt-dead01")));
  EXPECT_FALSE(Exists(At(".game.bin.vokt-dead02")));
  EXPECT_TRUE(Exists(At(".out.bin.vokt-live01")));
}

// Depfiles, read back by the real make and ninja.
class Depfile : public FilePlanRun {
 protected:
  void SetUp() override {
    FilePlanRun::SetUp();
    if (IsSkipped()) return;
    if (std::system("command -v make >/dev/null && command -v ninja >/dev/null") != 0) {
      GTEST_SKIP() << "needs GNU make and ninja";
    }
  }
};

TEST_F(Depfile, MakeAndNinjaReadBackEveryNameAsWritten) {
  const char* names[] = {"a b.txt",       "hash#.txt",   "cost$5.txt",    "plus+,@!{}.txt",
                         "mid~tilde.txt", "ünïcode.txt", "sub dir/in.txt"};
  ASSERT_EQ(::mkdir(At("sub dir").c_str(), 0755), 0);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WriteFile(At(name), FittingEdit());
    WriteFile(At("m.toml"), Manifest("out.bin", "out.bps", name));
    ASSERT_EQ(Q({"build", "m.toml", "--depfile", "out.d"}).status, 0);
    // A recipe of their own, or make takes targets without one as done.
    WriteFile(At("Makefile"), "include out.d\nout.bin out.bps:\n\ttrue\n");
    // Up to date: make found every prerequisite by its name (a name it read
    // otherwise has no file and no rule: status 2).
    for (const char* target : {"out.bin", "out.bps"}) {
      const vokt::test::ShellResult made = Sh(std::string("make -q ") + target);
      EXPECT_EQ(made.status, 0) << target << "\n" << made.err;
    }
    // Both outputs older than the input: both are out of date.
    ASSERT_EQ(Sh("touch -d '1 hour ago' out.bin out.bps").status, 0);
    for (const char* target : {"out.bin", "out.bps"}) {
      const vokt::test::ShellResult made = Sh(std::string("make -q ") + target);
      EXPECT_EQ(made.status, 1) << target << "\n" << made.err;
    }
    // ninja runs the build itself and keeps what the depfile says.
    WriteFile(At("build.ninja"),
              "rule build\n  command = \"$$QUORVANE\" build m.toml --depfile out.d\n"
              "  depfile = out.d\n  deps = gcc\nbuild out.bin out.bps: build m.toml\n");
    ASSERT_EQ(Sh("rm -f .ninja_log .ninja_deps && export QUORVANE && ninja -d keepdepfile").status,
              0);
    const vokt::test::ShellResult deps = Sh("ninja -t deps out.bin");
    EXPECT_NE(deps.out.find("\n    m.toml\n    game.bin\n    " + std::string(name) + "\n"),
              std::string::npos)
        << deps.out;
    ASSERT_EQ(::unlink(At(name).c_str()), 0);
  }
}

TEST_F(Depfile, ANameNeitherCouldReadBackIsRefusedBeforeAnyWork) {
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"line\nbreak.txt", "a line break"},
      {"tab\t.txt", "a tab"},
      {"ends in\\", "ends in a backslash"},
      {"back\\ blank.txt", "a backslash stands before"},
      {"colon:x.txt", "':'"},
      {"semi;x.txt", "';'"},
      {"per%cent.txt", "'%'"},
      {"star*.txt", "'*'"},
      {"paren(1).txt", "'('"},
      {"eq=x.txt", "'='"},
      {"pipe|x.txt", "'|'"},
      {"quote'x.txt", "'''"},
      {"~home.txt", "starts with '~'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(At(c.name), FittingEdit());
    // The name as TOML writes it in quotes.
    std::string quoted;
    for (const char ch : std::string(c.name)) {
      if (ch == '\n')
        quoted += "\\n";
      else if (ch == '\t')
        quoted += "\\t";
      else if (ch == '\\')
        quoted += "\\\\";
      else
        quoted += ch;
    }
    WriteFile(At("m.toml"), Manifest("new.bin", "new.bps", quoted));
    const auto before = Snapshot(dir.path());
    const Ran r = Q({"build", "m.toml", "--depfile", "new.d"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the depfile cannot name"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir.path()), before);
    ASSERT_EQ(::unlink(At(c.name).c_str()), 0);
  }
}

}  // namespace
}  // namespace quorvane::test
