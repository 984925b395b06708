// quorvane completion: bash's own completion machinery, run on the script the
// program writes, offers the words the command tree has at each level.
#include <cstdlib>
#include <sstream>

#include "fixtures.h"
#include "support/shell.h"

namespace quorvane::test {
namespace {

class Completion : public QuorvaneTest {
 protected:
  // What bash offers for the words typed so far (the last one being
  // completed), one a line, sorted.
  std::string Offered(const std::string& words) {
    const std::string script =
        "source <(\"$QUORVANE\" completion bash) || exit 9\n"
        "read -ra COMP_WORDS <<< \"quorvane " +
        words + "\"\n" + (words.empty() || words.back() == ' ' ? "COMP_WORDS+=(\"\")\n" : "") +
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_quorvane\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    WriteFile(At("complete.sh"), script);
    vokt::test::ShellSetup setup;
    setup.cwd = dir.path();
    const char* exe = std::getenv("QUORVANE_EXE");
    setup.quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
    setup.timeoutSeconds = 30;
    const vokt::test::ShellResult r = vokt::test::RunShell("bash complete.sh", setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out == "\n" ? "" : r.out;
  }
};

TEST_F(Completion, BashOffersTheWordsOfEachLevel) {
  if (UnderLauncher()) GTEST_SKIP() << "bash runs the completion";
  WriteFile(At("game.bin"), "x");
  WriteFile(At("game.toml"), "x");
  const struct {
    const char* words;
    const char* offered;
  } cases[] = {
      {"pa", "pack\npatch\n"},
      {"patch ", "apply\ncreate\ninfo\n"},
      {"patch cr", "create\n"},
      {"help patch a", "apply\n"},
      {"help te", "text\n"},
      {"text dump --ra", "--raw\n"},
      {"unpack --j", "--json\n"},
      {"--q", "--quiet\n"},
      {"scan game.bin --min", "--min-size\n"},
      {"build game.t", "game.toml\n"},
      {"unpack game", "game.bin\ngame.toml\n"},
      {"comp", ""},  // hidden: a tool's command
      {"unpack pa", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(Offered(c.words), c.offered);
  }
}

// The program's level offers exactly the commands its help lists.
TEST_F(Completion, TheCommandsAreTheHelpTextsCommands) {
  if (UnderLauncher()) GTEST_SKIP() << "bash runs the completion";
  const std::string help = Q({"--help"}).out;
  std::vector<std::string> listed;
  std::istringstream lines(help.substr(help.find("Subcommands:")));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  std::sort(listed.begin(), listed.end());
  ASSERT_GE(listed.size(), 9u) << help;
  std::string expected;
  for (const std::string& name : listed) expected += name + "\n";
  EXPECT_EQ(Offered(""), expected);
  const Ran bad = Q({"completion", "fish"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("SHELL is bash or zsh, not \"fish\""), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace quorvane::test
