// quorvane as a careless script or a cron job drives it: standard streams
// closed or full, standard input that is the image itself or a terminal,
// names that are not UTF-8 in JSON reports. The image changes inside the
// room or not at all, and the exit status says which.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "fixtures.h"
#include "platform/file_identity.h"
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
      // A closed stream refuses no job: the status is what the job's is.
      EXPECT_EQ(r.status, std::string(command).find("long.txt") == std::string::npos ? 0 : 1)
          << r.err;
      EXPECT_TRUE(OnlyTheRoomMayHaveChanged());
      ExpectNoReportInAnyFile();
      if (Exists(At("u.bin"))) {
        EXPECT_EQ(ReadFile(At("u.bin")), SampleScript());
      }
      if (Exists(At("p.bin"))) {
        EXPECT_EQ(ReadFile(At("p.bin")), PackWith(FittingEdit(), vokt::PackMode::Greedy));
      }
      EXPECT_FALSE(Exists(At("img.bin.quorvane-undo")));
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

class Interrupted : public Hostile {
 protected:
  // Leaves the folder as an insert of edit.txt through `name` (a name of
  // img.bin) leaves it when it dies after half its write: the record beside
  // that name, with the file's identity, and the image torn. Returns the
  // record's bytes.
  std::string Stage(const std::string& name = "img.bin") {
    const std::string stream = PackWith(FittingEdit(), vokt::PackMode::Greedy);
    span = stream.size() <= room ? stream.size() : ReadLength(stream);
    newSpan = stream.substr(0, span);
    std::string torn = original;
    torn.replace(kSampleOffset, span / 2, newSpan.substr(0, span / 2));
    WriteFile(At("img.bin"), torn);
    UndoRecord record{kSampleOffset, ToBytes(original.substr(kSampleOffset, span)),
                      ToBytes(newSpan)};
    const vokt::platform::TFileIdentity id = vokt::platform::IdentityOfPath(At("img.bin"));
    record.device = id.device;
    record.file_index = id.index;
    const std::string bytes = ToString(EncodeUndo(record));
    WriteFile(At(name + ".quorvane-undo"), bytes);
    return bytes;
  }
  std::size_t span = 0;
  std::string newSpan;
};

TEST_F(Interrupted, ARecordLeftThroughAHardLinkIsFoundUnderTheOtherName) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
    bool putBack;  // the image is the original afterwards
  } cases[] = {
      {{"insert", "img.bin", "2000", "edit.txt", "--dry-run"}, 1, "quorvane recover", false},
      {{"insert", "img.bin", "2000", "edit.txt", "-o", "new.bin"}, 1, "quorvane recover", false},
      {{"recover", "img.bin"}, 0, "", true},
      {{"insert", "img.bin", "2000", "edit.txt"}, 0, "put back", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::remove(At("hl.img").c_str());
    std::remove(At("hl.img.quorvane-undo").c_str());
    PutSample();
    ASSERT_EQ(::link(At("img.bin").c_str(), At("hl.img").c_str()), 0);
    const std::string torn = (Stage("hl.img"), ReadFile(At("img.bin")));
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(At("new.bin")));
    if (c.status != 0) {
      EXPECT_EQ(ReadFile(At("img.bin")), torn);
      EXPECT_TRUE(Exists(At("hl.img.quorvane-undo")));
      continue;
    }
    EXPECT_FALSE(Exists(At("hl.img.quorvane-undo")));
    const std::string image = ReadFile(At("img.bin"));
    if (c.putBack) {
      EXPECT_EQ(image, original);
    } else {
      EXPECT_EQ(UnpackAt(image, kSampleOffset).plain, FittingEdit());
    }
  }
}

TEST_F(Interrupted, RecoverOnlyPutsBackAndReadersWarn) {
  Stage();
  for (const std::vector<std::string>& reader :
       {std::vector<std::string>{"unpack", "img.bin", "2000", "-o", "u.bin"},
        {"info", "img.bin", "2000"},
        {"scan", "img.bin"}}) {
    SCOPED_TRACE(reader[0]);
    const Ran r = Q(reader);
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quorvane recover img.bin"), std::string::npos) << r.err;
  }
  Ran r = Q({"recover", "img.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("put back the " + std::to_string(span) + " bytes"), std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(At("img.bin")), original);
  EXPECT_FALSE(Exists(At("img.bin.quorvane-undo")));
  r = Q({"recover", "img.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("nothing to put back"), std::string::npos) << r.out;
  r = Q({"info", "img.bin", "2000"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Q({"recover", "-q", "img.bin"}).out, "");
}

TEST_F(Interrupted, ADamagedRecordSaysWhatItStillKnows) {
  // A record shorter than its fixed part is what a kill while the record was
  // written leaves (the image is touched only once the record is whole): it
  // is removed with a note, and the run goes on. A longer damaged one stops
  // the run and stays.
  const struct {
    const char* what;
    bool imageNew;     // the image holds all the new bytes, else all the old
    std::size_t keep;  // bytes of the record left (the rest cut off)
    const char* says;
    bool removed;
  } cases[] = {
      {"cut in its new bytes, image new", true, 0, "holds the new stream", false},
      {"cut in its old bytes, image old", false, 100, "holds the old bytes", false},
      {"cut before its fixed part ends", false, 20, "an undo record cut short (20 bytes)", true},
      {"empty", false, 0xFFFF, "an undo record cut short (0 bytes)", true},
  };
  for (const auto& c : cases) {
    for (const char* command : {"insert", "recover"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      const std::string record = Stage();
      std::string image = original;
      if (c.imageNew) image.replace(kSampleOffset, span, newSpan);
      WriteFile(At("img.bin"), image);
      const std::size_t keep = c.keep == 0xFFFF ? 0
                               : c.keep != 0    ? c.keep
                                                : record.size() - 8 - span / 2;
      WriteFile(At("img.bin.quorvane-undo"), record.substr(0, keep));
      const bool insert = std::string(command) == "insert";
      const Ran r =
          insert ? Q({"insert", "img.bin", "2000", "edit.txt"}) : Q({"recover", "img.bin"});
      EXPECT_EQ(r.status, c.removed ? 0 : 1) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("not touched"), std::string::npos) << r.err;
      EXPECT_EQ(Exists(At("img.bin.quorvane-undo")), !c.removed);
      if (c.removed && insert) {
        EXPECT_EQ(UnpackAt(ReadFile(At("img.bin")), kSampleOffset).plain, FittingEdit());
      } else {
        EXPECT_EQ(ReadFile(At("img.bin")), image);
      }
    }
  }
}

TEST_F(Hostile, ThePipelineThroughTheImageWorksEveryTime) {
  // Each run edits the script the run before wrote, and the next one puts
  // it back: after an even number of runs the image holds the sample script.
  const std::string script =
      "i=0; while [ $i -lt 100 ]; do "
      "  if [ $((i % 2)) -eq 0 ]; then edit=s/lanterns/LANTERNS/g; else "
      "edit=s/LANTERNS/lanterns/g; fi; "
      "  \"$QUORVANE\" unpack img.bin 2000 -o - | sed $edit | "
      "  \"$QUORVANE\" insert -q img.bin 2000 - --room " +
      std::to_string(room + 16) +
      "    || { echo \"run $i failed\"; exit 1; }; "
      "  i=$((i + 1)); "
      "done";
  const auto r = Sh(script);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(UnpackAt(ReadFile(At("img.bin")), kSampleOffset).plain, SampleScript());
}

TEST_F(Hostile, AnInsertWaitsForReadersAndNamesTheOneThatStays) {
  const int fd = ::open(At("img.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  // A reader beside another reader is no conflict.
  Ran r = Q({"info", "img.bin", "2000"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Q({"insert", "img.bin", "2000", "edit.txt", "--wait", "0"});
  EXPECT_TRUE(Refused(r, "(process " + std::to_string(::getpid()) + ")"));
  EXPECT_EQ(ReadFile(At("img.bin")), original);
  ::close(fd);
  // A reader that lets go within the wait: the insert goes ahead. The
  // insert starts once the reader says (through a FIFO) that it holds the
  // image, so it always meets the lock, however slowly the reader starts.
  const auto waited =
      Sh("mkfifo held && "
         "{ flock -s img.bin sh -c 'echo >held; sleep 1' & } && read -r _ <held && rm held && "
         "\"$QUORVANE\" insert img.bin 2000 edit.txt --wait 10");
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(UnpackAt(ReadFile(At("img.bin")), kSampleOffset).plain, FittingEdit());
}

}  // namespace
}  // namespace quorvane::test
