// The README's examples work as printed: each block of commands that calls
// quorvane is run by bash, as a reader types it, in a folder of its own
// beside the shipped samples, with the built programs on the PATH as the
// README says to put them; what each command prints (standard output and
// error, in order) must be what the README shows under it. A printed line
// "..." stands for any lines, and " ... " inside a line for any text.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "fixtures.h"
#include "support/shell.h"

namespace quorvane::test {
namespace {

struct Step {
  std::string command;
  std::vector<std::string> printed;
};

// The ```text blocks whose lines start "$ " and call quorvane.
std::vector<std::vector<Step>> ReadmeBlocks(const std::string& readme) {
  std::vector<std::vector<Step>> blocks;
  const std::string fence = "```text\n";
  for (std::size_t at = readme.find(fence); at != std::string::npos;
       at = readme.find(fence, at + 1)) {
    const std::size_t start = at + fence.size();
    const std::size_t end = readme.find("```", start);
    std::istringstream lines(readme.substr(start, end - start));
    std::vector<Step> steps;
    bool quorvane = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("$ ", 0) == 0) {
        steps.push_back({line.substr(2), {}});
        quorvane = quorvane || line.find("quorvane ") != std::string::npos;
      } else if (!steps.empty()) {
        steps.back().printed.push_back(line);
      }
    }
    if (quorvane) blocks.push_back(steps);
  }
  return blocks;
}

// Whether `line` is what `printed` shows, " ... " standing for any text
// (and " ..." at the end for any rest of the line).
bool LineMatches(const std::string& line, std::string printed) {
  if (printed.ends_with(" ...")) printed += ' ';  // any text to the end
  std::size_t from = 0, at = 0;
  bool first = true;
  for (;;) {
    const std::size_t gap = printed.find(" ... ", from);
    const std::string piece = printed.substr(from, gap == std::string::npos ? gap : gap - from);
    if (gap == std::string::npos) {
      return line.size() >= at + piece.size() &&
             line.compare(line.size() - piece.size(), piece.size(), piece) == 0 &&
             (!first || line == piece);
    }
    const std::size_t found =
        first ? (line.rfind(piece, 0) == 0 ? 0 : std::string::npos) : line.find(piece, at);
    if (found == std::string::npos) return false;
    at = found + piece.size();
    from = gap + 5;
    first = false;
  }
}

// Whether the lines are what the README prints, a line "..." (as printed,
// indented or not) standing for any number of lines.
bool Matches(const std::vector<std::string>& got, std::size_t g,
             const std::vector<std::string>& printed, std::size_t p) {
  if (p == printed.size()) return g == got.size();
  if (printed[p].find_first_not_of(' ') != std::string::npos &&
      printed[p].substr(printed[p].find_first_not_of(' ')) == "...") {
    for (std::size_t k = g; k <= got.size(); ++k) {
      if (Matches(got, k, printed, p + 1)) return true;
    }
    return false;
  }
  return g < got.size() && LineMatches(got[g], printed[p]) && Matches(got, g + 1, printed, p + 1);
}

TEST_F(QuorvaneTest, TheReadmesExamplesWorkAsPrinted) {
  if (UnderLauncher()) GTEST_SKIP() << "the README's examples are bash commands";
  const std::string readme = ReadFile(std::string(VOKT_SAMPLES_DIR) + "/../README.md");
  const std::vector<std::vector<Step>> blocks = ReadmeBlocks(readme);
  ASSERT_GE(blocks.size(), 5u);
  const char* exe = std::getenv("QUORVANE_EXE");
  const std::string quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
  const std::string programs = std::filesystem::path(quorvane).parent_path().string();
  const std::string separator = "\x01 next command";
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b) + ": " + blocks[b].front().command);
    const std::string folder = At("block" + std::to_string(b));
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory_symlink(VOKT_SAMPLES_DIR, folder + "/samples");
    std::string script = "export PATH=\"" + programs + ":$PATH\"\n";
    for (const Step& step : blocks[b]) {
      script += "printf '%s\\n' '" + separator + "'\n{ " + step.command + "\n} 2>&1\n";
    }
    WriteFile(folder + "/readme.sh", script);
    vokt::test::ShellSetup setup;
    setup.cwd = folder;
    setup.timeoutSeconds = 60;
    const vokt::test::ShellResult r = vokt::test::RunShell("bash readme.sh", setup);
    std::vector<std::vector<std::string>> outputs;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line == separator) {
        outputs.emplace_back();
      } else if (!outputs.empty()) {
        outputs.back().push_back(line);
      }
    }
    ASSERT_EQ(outputs.size(), blocks[b].size()) << r.out << r.err;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const Step& step = blocks[b][i];
      std::string got, printed;
      for (const std::string& l : outputs[i]) got += l + "\n";
      for (const std::string& l : step.printed) printed += l + "\n";
      EXPECT_TRUE(Matches(outputs[i], 0, step.printed, 0)) << "$ " << step.command << "\nprints:\n"
                                                           << got << "the README shows:\n"
                                                           << printed;
    }
  }
}

}  // namespace
}  // namespace quorvane::test
