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

// zsh's script, where zsh is on the machine: with zsh's completion calls
// standing in (each prints what it is given), the words typed lead to the
// level they name.
TEST_F(Completion, ZshFindsTheLevelOfTheWordsTyped) {
  if (UnderLauncher() || std::system("command -v zsh >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no zsh here";
  }
  const std::string script =
      "\"$QUORVANE\" completion zsh > _quorvane || exit 9\n"
      "compadd() { [[ $1 == -a ]] && print -l -- ${(P)2} }\n"
      "_describe() { print -l -- ${(P)2} }\n"
      "_files() { print FILES }\n"
      "words=(quorvane); CURRENT=1; source ./_quorvane >/dev/null\n"
      "words=(quorvane patch c); CURRENT=3; _quorvane; print -r -- --\n"
      "words=(quorvane help text ''); CURRENT=4; _quorvane; print -r -- --\n"
      "words=(quorvane recover --w); CURRENT=3; _quorvane; print -r -- --\n"
      "words=(quorvane unpack g); CURRENT=3; _quorvane\n";
  WriteFile(At("complete.zsh"), script);
  vokt::test::ShellSetup setup;
  setup.cwd = dir.path();
  const char* exe = std::getenv("QUORVANE_EXE");
  setup.quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
  setup.timeoutSeconds = 30;
  const vokt::test::ShellResult r = vokt::test::RunShell("zsh complete.zsh", setup);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "create:make the patch that turns ORIGINAL into EDITED\n"
            "apply:apply PATCH to ORIGINAL, making OUT\n"
            "info:show a patch's format, sizes, checksums and records or actions\n--\n"
            "dump:write the strings of a block as a script\n"
            "encode:make a script into a block again\n--\n"
            "-h\n--help\n--wait\n--json\n-V\n--version\n-q\n--quiet\n--\n"
            "FILES\n");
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
