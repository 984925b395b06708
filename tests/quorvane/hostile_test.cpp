// quorvane as a careless script or a cron job drives it: standard streams
// closed or full, standard input that is the image itself or a terminal,
// names that are not UTF-8 in JSON reports. The image changes inside the
// room or not at all, and the exit status says which.
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "fixtures.h"
#include "quorvane/undo_record.h"
#include "support/shell.h"

namespace quorvane::test {
namespace {

class Hostile : public QuorvaneTest {
 protected:
  void SetUp() override {
    if (UnderLauncher()) GTEST_SKIP() << "closed POSIX descriptors cannot be staged under Wine";
    PutSample();
    original = SampleImage();
    room = UnpackAt(original, kSampleOffset).consumed;
    WriteFile(At("edit.txt"), FittingEdit());
    WriteFile(At("long.txt"), OverlongEdit());
  }
  vokt::test::ShellResult Sh(const std::string& script, bool stdinTerminal = false) {
    vokt::test::ShellSetup setup;
    setup.cwd = dir.path();
    const char* exe = std::getenv("QUORVANE_EXE");
    setup.quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
    setup.stdinTerminal = stdinTerminal;
    setup.timeoutSeconds = 60;
    return vokt::test::RunShell(script, setup);
  }
  // The image is the sample, but for bytes of the room at the sample's
  // offset.
  ::testing::AssertionResult OnlyTheRoomMayHaveChanged() const {
    const std::string image = ReadFile(At("img.bin"));
    if (image.size() != original.size()) {
      return ::testing::AssertionFailure() << "the image is " << image.size() << " bytes long";
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (image[i] != original[i] && (i < kSampleOffset || i >= kSampleOffset + room)) {
        return ::testing::AssertionFailure() << "byte " << i << " outside the room changed";
      }
    }
    return ::testing::AssertionSuccess();
  }
  // No file in the folder holds a line quorvane prints.
  void ExpectNoReportInAnyFile() const {
    for (const std::string& name : ListDir(dir.path())) {
      const std::string bytes = ReadFile(At(name));
      for (const char* said : {"quorvane: ", "inserted ", "unpacked ", "packed ", "\"image\""}) {
        EXPECT_EQ(bytes.find(said), std::string::npos) << name << " holds \"" << said << "\"";
      }
    }
  }

  std::string original;
  std::size_t room = 0;
};

TEST_F(Hostile, AClosedStandardStreamNeverBecomesAFile) {
  const char* commands[] = {
      "insert img.bin 2000 edit.txt",
      "insert img.bin 2000 edit.txt --dry-run",
      "insert img.bin 2000 edit.txt --json",
      "insert img.bin 2000 long.txt --json",
      "unpack img.bin 2000 -o u.bin",
      "info img.bin 2000",
      "info img.bin 2000 --json",
      "pack edit.txt -o p.bin",
      "scan img.bin --json",
  };
  for (const char* closing : {"0<&-", ">&-", "2>&-", ">&- 2>&-", "0<&- >&- 2>&-"}) {
    for (const char* command : commands) {
      SCOPED_TRACE(std::string(command) + " " + closing);
      PutSample();
      for (const char* made : {"u.bin", "p.bin"}) std::remove(At(made).c_str());
      const auto r = Sh(std::string("\"$QUORVANE\" ") + command + " " + closing);
      EXPECT_TRUE(OnlyTheRoomMayHaveChanged());
      ExpectNoReportInAnyFile();
      if (Exists(At("u.bin"))) {
        EXPECT_EQ(ReadFile(At("u.bin")), SampleScript());
      }
      if (Exists(At("p.bin"))) {
        EXPECT_EQ(ReadFile(At("p.bin")), PackWith(FittingEdit(), vokt::PackMode::Greedy));
      }
      EXPECT_FALSE(Exists(At("img.bin.quorvane-undo")));
      (void)r;
    }
  }
}

TEST_F(Hostile, ARestoreWithClosedStandardErrorWritesOnlyTheRoom) {
  // An insert that died after its write: the record beside a torn image.
  const std::string stream = PackWith(FittingEdit(), vokt::PackMode::Greedy);
  const std::size_t span = stream.size() <= room ? stream.size() : ReadLength(stream);
  std::string torn = original;
  torn.replace(kSampleOffset, span / 2, stream.substr(0, span / 2));
  WriteFile(At("img.bin"), torn);
  WriteFile(At("img.bin.quorvane-undo"),
            ToString(EncodeUndo({kSampleOffset, ToBytes(original.substr(kSampleOffset, span)),
                                 ToBytes(stream.substr(0, span))})));
  const auto r = Sh("\"$QUORVANE\" insert img.bin 2000 edit.txt 2>&-");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(OnlyTheRoomMayHaveChanged());
  ExpectNoReportInAnyFile();
  EXPECT_EQ(UnpackAt(ReadFile(At("img.bin")), kSampleOffset).plain, FittingEdit());
  EXPECT_FALSE(Exists(At("img.bin.quorvane-undo")));
}

TEST_F(Hostile, StandardInputThatHoldsNoInputIsRefused) {
  const struct {
    const char* script;
    bool terminal;
    const char* says;
  } cases[] = {
      {"\"$QUORVANE\" insert img.bin 2000 - --room 2000 0<&-", false, "standard input is closed"},
      {"\"$QUORVANE\" insert img.bin 2000 - 0<&-", false, "standard input is closed"},
      {"\"$QUORVANE\" insert img.bin 2000 - --room 2000 < img.bin", false, "itself"},
      {"\"$QUORVANE\" insert ./img.bin 2000 - --fill 0 < img.bin", false, "itself"},
      {"\"$QUORVANE\" insert img.bin 2000 -", true, "terminal"},
      {"\"$QUORVANE\" pack - -o p.bin", true, "terminal"},
      {"\"$QUORVANE\" pack - -o p.bin 0<&-", false, "closed"},
      {"\"$QUORVANE\" unpack - 0 -o u.bin", true, "terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto r = Sh(c.script, c.terminal);
    EXPECT_FALSE(r.timedOut) << "it waited for a terminal";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(At("img.bin")), original);
    EXPECT_FALSE(Exists(At("p.bin")));
    EXPECT_FALSE(Exists(At("u.bin")));
  }
}

TEST_F(Hostile, AReportThatCannotBeWrittenAfterTheChangeIsAWarning) {
  const struct {
    const char* script;
    int status;
    const char* made;  // the file the run makes or changes, if any
  } cases[] = {
      {"\"$QUORVANE\" insert img.bin 2000 edit.txt >/dev/full", 0, "img.bin"},
      {"\"$QUORVANE\" insert img.bin 2000 edit.txt --json >/dev/full", 0, "img.bin"},
      {"\"$QUORVANE\" unpack img.bin 2000 -o u.bin >/dev/full", 0, "u.bin"},
      {"\"$QUORVANE\" pack edit.txt -o p.bin >/dev/full", 0, "p.bin"},
      {"\"$QUORVANE\" pack edit.txt -o p.bin --json >/dev/full", 0, "p.bin"},
      // Nothing was changed: the report was the job.
      {"\"$QUORVANE\" insert img.bin 2000 edit.txt --dry-run >/dev/full", 1, nullptr},
      {"\"$QUORVANE\" info img.bin 2000 >/dev/full", 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    PutSample();
    for (const char* made : {"u.bin", "p.bin"}) std::remove(At(made).c_str());
    const auto r = Sh(c.script);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    }
    const std::string image = ReadFile(At("img.bin"));
    if (c.made != nullptr && std::string(c.made) == "img.bin") {
      EXPECT_EQ(UnpackAt(image, kSampleOffset).plain, FittingEdit());
    } else {
      EXPECT_EQ(image, original);
    }
    if (c.made != nullptr && std::string(c.made) != "img.bin") {
      EXPECT_TRUE(Exists(At(c.made)));
    }
    EXPECT_TRUE(OnlyTheRoomMayHaveChanged());
  }
}

TEST_F(Hostile, EveryJsonRunPrintsOneJsonObjectWhateverTheNames) {
  const std::string odd = "n\xff\xfe.bin";  // not UTF-8
  PutSample(odd);
  WriteFile(At("e\xc3(.txt"), FittingEdit());
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"info", odd, "2000", "--json"}, 0},
      {{"info", odd, "2000", "--json", "--tokens"}, 0},
      {{"scan", odd, "--json"}, 0},
      {{"pack", "e\xc3(.txt", "-o", "p\xff.bin", "--json"}, 0},
      {{"insert", odd, "2000", "e\xc3(.txt", "--json", "--dry-run"}, 0},
      {{"insert", odd, "2000", "e\xc3(.txt", "--json"}, 0},
      {{"insert", "img.bin", "2000", "long.txt", "--json"}, 1},
      {{"insert", "missing\xff.bin", "2000", "edit.txt", "--json"}, 1},
      {{"info", "img.bin", "10", "--json"}, 1},
      {{"info", "img.bin", "XYZ", "--json"}, 2},
      {{"pack", "edit.txt", "-o", "-", "--json"}, 2},
      {{"frobnicate", "--json"}, 2},
      {{"info", "--json", "--no-such-option"}, 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(r.out)) << r.out;
    ASSERT_TRUE(j.is_object());
    if (c.status != 0) {
      EXPECT_TRUE(j.contains("error")) << r.out;
      if (!j.contains("fits")) {
        EXPECT_EQ(j.value("exit_status", -1), c.status) << r.out;
      }
    }
  }
  // A name that is not UTF-8 is shown with U+FFFD for each byte that is not.
  const Ran info = Q({"info", odd, "2000", "--json"});
  EXPECT_EQ(nlohmann::json::parse(info.out)["image"], "n\xef\xbf\xbd\xef\xbf\xbd.bin");
}

}  // namespace
}  // namespace quorvane::test
