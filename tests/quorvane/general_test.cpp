// What every quorvane run keeps: help and version on standard output with
// status 0, and a usage error (status 2, a message on standard error,
// nothing on standard output) for a command line that makes no sense.
#include "fixtures.h"

namespace quorvane::test {
namespace {

using General = QuorvaneTest;

TEST_F(General, HelpAndVersionGoToStandardOutput) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shows;
  } cases[] = {
      {{"--help"}, {"unpack", "pack", "insert", "info", "Usage: quorvane"}},
      {{"-h"}, {"unpack", "insert"}},
      {{"unpack", "--help"}, {"IMAGE", "OFFSET", "--output"}},
      {{"pack", "--help"}, {"--smallest", "--jobs", "--json"}},
      {{"insert", "--help"}, {"--room", "--fill", "--dry-run", "NEWIMAGE"}},
      {{"info", "--help"}, {"--tokens", "--json"}},
      {{"--version"}, {std::string("quorvane ") + QUORVANE_VERSION + "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s;
  }
  // A command's help is its own, not the program's.
  EXPECT_EQ(Q({"info", "--help"}).out.find("--dry-run"), std::string::npos);
}

TEST_F(General, CommandLinesThatMakeNoSenseAreUsageErrors) {
  PutSample();
  WriteFile(At("a.bin"), "abcabcabc");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"unpack"},
      {"unpack", "img.bin"},
      {"unpack", "img.bin", "2000", "extra"},
      {"unpack", "img.bin", "2000", "--no-such-option"},
      {"unpack", "img.bin", "XYZ"},
      {"unpack", "img.bin", "0x"},
      {"unpack", "img.bin", "0x12G4"},
      {"unpack", "img.bin", "10000000000000000"},
      {"unpack", "img.bin", "-$10"},
      {"info", "img.bin", ""},
      {"pack"},
      {"pack", "a.bin", "a.bin", "-o", "x.bin"},
      {"pack", "-", "-"},
      {"pack", "a.bin", "-j", "0"},
      {"insert", "img.bin", "2000"},
      {"insert", "img.bin", "2000", "a.bin", "--room", "0"},
      {"insert", "img.bin", "2000", "a.bin", "--room", "ten"},
      {"insert", "img.bin", "2000", "a.bin", "--fill", "256"},
      {"insert", "img.bin", "2000", "a.bin", "--fill", "0xGG"},
      {"insert", "-", "2000", "a.bin"},
  };
  const std::string before = ReadFile(At("img.bin"));
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("quorvane: "), std::string::npos);
  }
  EXPECT_EQ(ReadFile(At("img.bin")), before);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.bin", "img.bin"}));
}

}  // namespace
}  // namespace quorvane::test
