// vokt started with a standard stream closed, as cron and daemons may start
// it: console text never lands in a file it opens, and what it prints and
// its exit status are those of an ordinary run wherever standard output is
// open. With standard output closed its notice cannot be written, which
// stops the job before any file is opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/folder_test.h"
#include "support/known_streams.h"
#include "support/shell.h"

namespace vokt::test {
namespace {

const std::string kStream = Str(Hex(Known("worked_example").packed));
const std::string kPlain = Str(Hex(Known("worked_example").plain));

class ClosedStreams : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    if (ThroughLauncher()) GTEST_SKIP() << "closed POSIX descriptors cannot be staged under Wine";
  }
  // The folder's files after the script ran in a fresh copy of the inputs.
  struct Outcome {
    ShellResult run;
    std::vector<std::string> names;
    std::vector<std::string> contents;
  };
  Outcome RunWith(const std::string& args, const std::string& closing) {
    EXPECT_EQ(std::system(("rm -rf '" + dir.path() + "'/*").c_str()), 0);
    WriteFile(At("in.bin"), kStream);
    WriteFile(At("plain.bin"), kPlain);
    ShellSetup setup;
    setup.cwd = dir.path();
    setup.vokt = VoktPath();
    Outcome o;
    o.run = RunShell("\"$VOKT\" " + args + " " + closing, setup);
    o.names = ListDir(dir.path());
    for (const std::string& name : o.names) o.contents.push_back(ReadFile(At(name)));
    return o;
  }
};

TEST_F(ClosedStreams, ConsoleTextNeverGoesIntoAFileAndOpenOutputSeesTheSameRun) {
  for (const char* args : {"in.bin 0", "plain.bin", "missing.bin 0", "in.bin 99", ""}) {
    const Outcome plain = RunWith(args, "");
    const struct {
      const char* closing;
      bool stdoutOpen;
    } cases[] = {{"0<&-", true},
                 {"2>&-", true},
                 {"0<&- 2>&-", true},
                 {">&-", false},
                 {">&- 2>&- 0<&-", false}};
    for (const auto& [closing, stdoutOpen] : cases) {
      SCOPED_TRACE(std::string("vokt ") + args + " " + closing);
      const Outcome o = RunWith(args, closing);
      for (std::size_t i = 0; i < o.names.size(); ++i) {
        for (const char* said : {"ompress", "exception at", "not found", "Usage", "\r\n"}) {
          EXPECT_EQ(o.contents[i].find(said), std::string::npos)
              << o.names[i] << " holds \"" << said << "\"";
        }
      }
      if (stdoutOpen) {
        // Byte for byte the ordinary run.
        EXPECT_EQ(o.run.out, plain.run.out);
        EXPECT_EQ(o.run.status, plain.run.status);
        EXPECT_EQ(o.names, plain.names);
        EXPECT_EQ(o.contents, plain.contents);
      } else {
        // The notice (or the help text) cannot be written: the run stops
        // before it opens a file.
        EXPECT_EQ(o.run.status, 1);
        EXPECT_EQ(o.names, (std::vector<std::string>{"in.bin", "plain.bin"}));
        EXPECT_EQ(o.contents, (std::vector<std::string>{kStream, kPlain}));
      }
      EXPECT_EQ(o.run.err, "");
    }
  }
}

}  // namespace
}  // namespace vokt::test
