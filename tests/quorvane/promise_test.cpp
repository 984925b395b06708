// The promises every quorvane command keeps, run over one table with a row a
// command: -q, --json on success and on each kind of error (always exactly
// one JSON object), an unknown option and an extra argument refused with
// status 2 and named, a report that cannot be written (/dev/full) a warning
// only once files were changed, closed standard streams, and --json refused
// beside any other use of standard output. Adding a command means adding
// its row.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "fixtures.h"
#include "support/shell.h"

namespace quorvane::test {
namespace {

struct Row {
  const char* command;
  // A run that does the command's job; `changes`: it writes a file, out.*;
  // `answers`: its report is the answer asked for (kept under -q).
  std::string ok;
  bool changes;
  bool answers;
  // A run that fails as a job (status 1), and one whose request makes no
  // sense (status 2).
  std::string job_error;
  std::string usage_error;
  // A run that puts data on standard output, empty when the command has none.
  std::string data_on_stdout;
  // A run whose first input does not exist: a job error (status 1), as for
  // any input that cannot be read, not a usage error.
  std::string missing_input;
  // Its last argument takes any number of words, or is optional: an extra
  // word is one more argument.
  bool variadic = false;
  // The file plan's column is kAliases below: a row there for every command
  // that writes a file.
};

const Row kRows[] = {
    {"unpack", "unpack img.bin 2000 -o out.bin", true, false, "unpack img.bin 10 -o out.bin",
     "unpack img.bin XYZ", "unpack img.bin 2000 -o -", "unpack missing.bin 2000 -o out.bin"},
    {"pack", "pack edit.txt -o out.bin", true, false, "pack missing.txt -o out.bin",
     "pack edit.txt -o out.bin -j 0", "pack edit.txt -o -", "pack missing.txt -o out.bin", true},
    {"insert", "insert img.bin 2000 edit.txt -o out.bin", true, false,
     "insert img.bin 2000 long.txt -o out.bin", "insert img.bin 2000 edit.txt --fill 256", "",
     "insert missing.bin 2000 edit.txt -o out.bin"},
    {"info", "info img.bin 2000", false, true, "info img.bin 10", "info img.bin XYZ", "",
     "info missing.bin 2000"},
    {"recover", "recover img.bin", false, false, "recover missing.bin", "recover -", "",
     "recover missing.bin"},
    {"scan", "scan img.bin", false, true, "scan missing.bin", "scan img.bin --min-size nine", "",
     "scan missing.bin", true},
    {"patch create", "patch create img.bin edited.bin -o out.bps", true, false,
     "patch create missing.bin edited.bin -o out.bps",
     "patch create img.bin edited.bin -o out.ips --metadata v1",
     "patch create img.bin edited.bin -o - --format bps",
     "patch create missing.bin edited.bin -o out.bps"},
    {"patch apply", "patch apply img.bin p.bps -o out.bin", true, false,
     "patch apply edited.bin p.bps -o out.bin", "patch apply - - -o out.bin",
     "patch apply img.bin p.bps -o -", "patch apply missing.bin p.bps -o out.bin"},
    {"patch info", "patch info p.bps", false, true, "patch info img.bin", "patch info - -", "",
     "patch info missing.bps", true},
    {"build", "build m.toml", true, false, "build long-input.toml", "build m.toml -j 0",
     "build m.toml --depfile -", "build missing.toml"},
    {"init", "init img.bin -o out.bin", true, false, "init img.bin -o edited.bin",
     "init img.bin -o out.bin --min-free 3", "init img.bin -o -", "init missing.bin -o out.bin"},
    {"text dump", "text dump blk.bin 0 --raw 4 --table g.tbl -o out.bin", true, false,
     "text dump blk.bin 0 --raw 9 --table g.tbl -o out.bin",
     "text dump blk.bin XYZ --table g.tbl -o out.bin", "text dump blk.bin 0 --raw 4 --table g.tbl",
     "text dump missing.bin 0 --raw 4 --table g.tbl -o out.bin"},
    {"text encode", "text encode s.txt --table g.tbl -o out.bin", true, false,
     "text encode missing.txt --table g.tbl -o out.bin",
     "text encode s.txt --table g.tbl -o out.bin --max-line 0", "text encode s.txt --table g.tbl",
     "text encode missing.txt --table g.tbl -o out.bin"},
};

// The file plan's column: for each command that writes a file, a run whose
// output "@" is made to name one of its inputs (by the input's own name, a
// symbolic link to it, a hard link to it). Refused with status 2, -f or not,
// and nothing changes.
struct AliasRow {
  const char* command;
  std::string run;
  const char* input;
};

const AliasRow kAliases[] = {
    {"unpack", "unpack img.bin 2000 -o @ -f", "img.bin"},
    {"pack", "pack edit.txt -o @ -f", "edit.txt"},
    {"insert", "insert img.bin 2000 edit.txt -o @ -f", "edit.txt"},
    {"patch create", "patch create img.bin edited.bin -o @ -f --format bps", "edited.bin"},
    {"patch apply", "patch apply img.bin p.bps -o @ -f", "p.bps"},
    {"build", "build m.toml --depfile @", "edit.txt"},
    {"init", "init img.bin -o @ -f", "img.bin"},
    {"text dump", "text dump blk.bin 0 --raw 4 --table g.tbl -o @ -f", "blk.bin"},
    {"text encode", "text encode s.txt --table g.tbl -o @ -f", "s.txt"},
};

class Promises : public QuorvaneTest {
 protected:
  void SetUp() override {
    if (UnderLauncher()) GTEST_SKIP() << "these promises are staged with a POSIX shell";
    PutSample();
    std::string edited = SampleImage();
    edited[0x10] = static_cast<char>(edited[0x10] ^ 0x5A);
    WriteFile(At("edited.bin"), edited);
    WriteFile(At("edit.txt"), FittingEdit());
    WriteFile(At("long.txt"), OverlongEdit());
    WriteFile(At("m.toml"),
              "base = \"img.bin\"\noutput = \"out.bin\"\n\n[[stream]]\nname = \"script\"\n"
              "offset = 0x2000\ninput = \"edit.txt\"\n");
    WriteFile(At("long-input.toml"),
              "base = \"img.bin\"\noutput = \"out.bin\"\n\n[[stream]]\nname = \"script\"\n"
              "offset = 0x2000\ninput = \"long.txt\"\n");
    const Ran made = Q({"patch", "create", "img.bin", "edited.bin", "-o", "p.bps"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A block of two strings, its table and its script, for the text rows.
    WriteFile(At("blk.bin"), std::string("A\0B\0", 4));
    WriteFile(At("g.tbl"), "41=A\n42=B\n/00\n");
    const Ran dumped =
        Q({"text", "dump", "blk.bin", "0", "--raw", "4", "--table", "g.tbl", "-o", "s.txt"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
  }

  vokt::test::ShellResult Run(const std::string& args, const std::string& redirections = "") {
    for (const char* out : {"out.bin", "out.bps", "out.ips", "out.d"}) std::remove(At(out).c_str());
    vokt::test::ShellSetup setup;
    setup.cwd = dir.path();
    const char* exe = std::getenv("QUORVANE_EXE");
    setup.quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
    setup.timeoutSeconds = 60;
    return vokt::test::RunShell("\"$QUORVANE\" " + args + " " + redirections, setup);
  }

  bool AnyOutputMade() const {
    for (const char* out : {"out.bin", "out.bps", "out.ips"}) {
      if (Exists(At(out))) return true;
    }
    return false;
  }
};

// Standard output, parsed as JSON text that holds exactly one object.
::testing::AssertionResult OneJsonObject(const std::string& out, nlohmann::json& j) {
  try {
    j = nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception& e) {
    return ::testing::AssertionFailure() << "not one JSON value: " << e.what() << "\n" << out;
  }
  if (!j.is_object()) return ::testing::AssertionFailure() << "not an object: " << out;
  return ::testing::AssertionSuccess();
}

TEST_F(Promises, NoCommandWritesOverOneOfItsInputsUnderAnyName) {
  for (const Row& row : kRows) {
    if (!row.changes) continue;
    SCOPED_TRACE(row.command);
    const AliasRow* alias = nullptr;
    for (const AliasRow& a : kAliases) {
      if (std::string(a.command) == row.command) alias = &a;
    }
    ASSERT_NE(alias, nullptr) << "no row in kAliases";
    for (const char* how : {"own", "symlink", "hardlink"}) {
      SCOPED_TRACE(how);
      const std::string kind = how;
      std::string name = "./" + std::string(alias->input);
      if (kind != "own") {
        name = "alias";
        const std::string from = At(alias->input), to = At(name);
        ASSERT_EQ(kind == "symlink" ? ::symlink(alias->input, to.c_str())
                                    : ::link(from.c_str(), to.c_str()),
                  0);
      }
      std::string run = alias->run;
      run.replace(run.find('@'), 1, name);
      const std::string before = ReadFile(At(alias->input));
      const auto r = Run(run);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("(one file)"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(At(alias->input)), before);
      ::unlink(At("alias").c_str());
    }
  }
}

TEST_F(Promises, EveryCommandReportsAsAskedAndEndsWithTheRightStatus) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.command);
    const auto ok = Run(row.ok);
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(AnyOutputMade(), row.changes);
    EXPECT_NE(ok.out, "");

    // -q leaves out the line that only says the files were changed; an
    // answer (info, scan) is the job itself and stays.
    const auto quiet = Run(row.ok + " -q");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out.empty(), !row.answers) << quiet.out;
    EXPECT_EQ(AnyOutputMade(), row.changes);

    nlohmann::json j;
    const auto json = Run(row.ok + " --json");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(OneJsonObject(json.out, j));
    EXPECT_FALSE(j.contains("error")) << json.out;

    const struct {
      const std::string& args;
      int status;
    } failures[] = {{row.job_error, 1}, {row.usage_error, 2}, {row.missing_input, 1}};
    for (const auto& f : failures) {
      SCOPED_TRACE(f.args);
      const auto text = Run(f.args);
      EXPECT_EQ(text.status, f.status) << text.err;
      EXPECT_EQ(text.out, "");
      EXPECT_NE(text.err.find("quorvane: "), std::string::npos);
      const auto failed = Run(f.args + " --json");
      EXPECT_EQ(failed.status, f.status) << failed.err;
      ASSERT_TRUE(OneJsonObject(failed.out, j));
      // An error object, or the report of a job that failed in part (pack
      // lists its failed inputs, build the streams it could not place).
      if (j.contains("exit_status")) {
        EXPECT_EQ(j.value("exit_status", -1), f.status) << failed.out;
      }
      EXPECT_FALSE(AnyOutputMade());
    }
  }
}

// The names under "Subcommands:" in a help text.
std::vector<std::string> SubcommandsOf(const std::string& help) {
  std::vector<std::string> names;
  const std::size_t at = help.find("Subcommands:\n");
  if (at == std::string::npos) return names;
  std::istringstream lines(help.substr(at));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

// The table above is every command's: each command and subcommand the help
// texts list that runs a job has its row, so a new one cannot go without
// the promises.
TEST_F(Promises, EveryCommandTheHelpListsHasARow) {
  std::vector<std::string> leaves;
  for (const std::string& command : SubcommandsOf(Run("--help").out)) {
    const std::vector<std::string> subs = SubcommandsOf(Run(command + " --help").out);
    if (subs.empty()) leaves.push_back(command);
    for (const std::string& sub : subs) leaves.push_back(command + " " + sub);
  }
  EXPECT_GE(leaves.size(), std::size(kRows));
  for (const std::string& leaf : leaves) {
    const bool row = std::any_of(std::begin(kRows), std::end(kRows),
                                 [&](const Row& r) { return leaf == r.command; });
    EXPECT_TRUE(row) << "no row for \"" << leaf << "\"";
  }
}

TEST_F(Promises, EveryLevelRefusesWhatItDoesNotKnowAndNamesIt) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.command);
    const struct {
      std::string more;
      std::string named;
    } cases[] = {
        {"--no-such-option", "unknown option \"--no-such-option\""},
        {"--no-such-option=v1", "unknown option \"--no-such-option=v1\""},
        {"--jsn", "unknown option \"--jsn\""},
        {"extra-word", "unexpected argument \"extra-word\""},
    };
    for (const auto& c : cases) {
      if (row.variadic && c.more[0] != '-') continue;
      SCOPED_TRACE(c.more);
      const auto r = Run(row.ok + " " + c.more);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(std::string(row.command) + ": " + c.named), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("usage: quorvane " + std::string(row.command)), std::string::npos)
          << r.err;
      EXPECT_FALSE(AnyOutputMade());
      nlohmann::json j;
      const auto json = Run(row.ok + " " + c.more + " --json");
      EXPECT_EQ(json.status, 2);
      ASSERT_TRUE(OneJsonObject(json.out, j));
      EXPECT_EQ(j.value("command", ""), row.command) << json.out;
    }
  }
}

TEST_F(Promises, AFullOrClosedStandardOutputFailsOnlyARunThatChangedNothing) {
  for (const Row& row : kRows) {
    for (const char* json : {"", " --json"}) {
      SCOPED_TRACE(std::string(row.command) + json);
      const auto full = Run(row.ok + json, ">/dev/full");
      if (row.changes) {
        EXPECT_EQ(full.status, 0) << full.err;
        EXPECT_NE(full.err.find("warning"), std::string::npos) << full.err;
        EXPECT_TRUE(AnyOutputMade());
      } else {
        EXPECT_EQ(full.status, 1) << full.err;
        EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
      }
      for (const char* closing : {"0<&-", ">&-", "2>&-", "0<&- >&- 2>&-"}) {
        SCOPED_TRACE(closing);
        const auto closed = Run(row.ok + json, closing);
        EXPECT_EQ(closed.status, 0) << closed.err;
        EXPECT_EQ(AnyOutputMade(), row.changes);
      }
    }
  }
}

TEST_F(Promises, JsonIsRefusedBesideDataOnStandardOutput) {
  for (const Row& row : kRows) {
    if (row.data_on_stdout.empty()) continue;
    SCOPED_TRACE(row.command);
    // Without --json the data goes to standard output.
    const auto data = Run(row.data_on_stdout, ">data.out");
    EXPECT_EQ(data.status, 0) << data.err;
    EXPECT_NE(ReadFile(At("data.out")), "");
    const auto r = Run(row.data_on_stdout + " --json", ">data.out");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--json and "), std::string::npos) << r.err;
    EXPECT_FALSE(AnyOutputMade());
    nlohmann::json j;
    ASSERT_TRUE(OneJsonObject(ReadFile(At("data.out")), j));
    EXPECT_EQ(j.value("exit_status", -1), 2);
  }
}

}  // namespace
}  // namespace quorvane::test

namespace quorvane::test {
namespace {

// A manifest may send the built image to standard output; --json beside it
// is refused like -o - is.
TEST_F(Promises, JsonIsRefusedBesideAManifestsImageOnStandardOutput) {
  WriteFile(At("stdout.toml"),
            "base = \"img.bin\"\noutput = \"-\"\n\n[[stream]]\nname = \"script\"\n"
            "offset = 0x2000\ninput = \"edit.txt\"\n");
  const auto image = Run("build stdout.toml", ">data.out");
  EXPECT_EQ(image.status, 0) << image.err;
  // The image alone, no report after it.
  const std::string built = ReadFile(At("data.out"));
  EXPECT_EQ(built.size(), SampleImage().size());
  EXPECT_EQ(UnpackAt(built, kSampleOffset).plain, FittingEdit());
  const auto r = Run("build stdout.toml --json", ">data.out");
  EXPECT_EQ(r.status, 2) << r.err;
  nlohmann::json j;
  ASSERT_TRUE(OneJsonObject(ReadFile(At("data.out")), j));
  EXPECT_EQ(j.value("exit_status", -1), 2);
}

// Names and patch metadata are bytes, not always UTF-8: under --json they
// are shown with U+FFFD, in one object that parses.
TEST_F(Promises, TextThatIsNotUtf8IsShownWithTheReplacementCharacter) {
  const std::string odd = "n\xff\xfe.bps";
  const Ran made = Q({"patch", "create", "img.bin", "edited.bin", "-o", odd, "--metadata",
                      "v\xff"
                      "1"});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"patch", "info", odd, "--json"},
        std::vector<std::string>{"patch", "info", odd, "img.bin", "--json"}}) {
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 0) << r.err;
    nlohmann::json j;
    ASSERT_TRUE(OneJsonObject(r.out, j));
    EXPECT_EQ(j.value("metadata", ""),
              "v\xEF\xBF\xBD"
              "1");
    EXPECT_EQ(j.value("patch", ""), "n\xEF\xBF\xBD\xEF\xBF\xBD.bps");
  }
}

}  // namespace
}  // namespace quorvane::test
