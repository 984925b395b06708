// quorvane insert: the stream goes into the room and nowhere else, the image
// is complete or untouched whatever fails, and an interrupted insert is put
// right by the next one.
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "quorvane/undo_record.h"

namespace quorvane::test {
namespace {

class Insert : public QuorvaneTest {
 protected:
  void SetUp() override {
    PutSample();
    original = SampleImage();
    room = UnpackAt(original, kSampleOffset).consumed;
    WriteFile(At("edit.txt"), FittingEdit());
    WriteFile(At("long.txt"), OverlongEdit());
  }
  std::string Image() const { return ReadFile(At("img.bin")); }
  // Bytes of `image` that differ from the original, as [first, last].
  std::pair<std::size_t, std::size_t> Changed(const std::string& image) const {
    std::size_t first = std::string::npos, last = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (image[i] != original[i]) {
        if (first == std::string::npos) first = i;
        last = i;
      }
    }
    return {first, last};
  }
  // The folder holds only what the test put there (no undo record, no
  // temporary file).
  void ExpectOnlyFixtures(std::vector<std::string> more = {}) {
    std::vector<std::string> names{"edit.txt", "img.bin", "long.txt"};
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(dir.path()), names);
  }
  // Leaves the folder as an insert of edit.txt leaves it when the process
  // dies after its in-place write, before it checked the bytes: the undo
  // record beside the image, and in the image the first `written` bytes of
  // the new span (all of them unless the write itself was cut short).
  // Returns that image.
  std::string Interrupted(std::size_t written = std::string::npos) {
    const std::string stream = PackWith(FittingEdit(), vokt::PackMode::Greedy);
    const std::size_t span = stream.size() <= room ? stream.size() : ReadLength(stream);
    const std::string oldSpan = original.substr(kSampleOffset, span);
    const std::string newSpan = stream.substr(0, span);
    std::string image = original;
    image.replace(kSampleOffset, std::min(written, span), newSpan.substr(0, written));
    WriteFile(At(undo), ToString(EncodeUndo({kSampleOffset, ToBytes(oldSpan), ToBytes(newSpan)})));
    WriteFile(At("img.bin"), image);
    return image;
  }

  const std::string undo = "img.bin.quorvane-undo";
  std::string original;
  std::size_t room = 0;
};

TEST_F(Insert, PutsTheStreamInTheRoomAndNothingElseChanges) {
  const std::string edit = FittingEdit();
  const struct {
    const char* what;
    std::vector<std::string> options;
    vokt::PackMode mode;
    int fill;  // -1: none
  } cases[] = {
      {"greedy", {}, vokt::PackMode::Greedy, -1},
      {"smallest", {"--smallest"}, vokt::PackMode::Smallest, -1},
      {"mode smallest", {"--mode", "smallest"}, vokt::PackMode::Smallest, -1},
      {"mode greedy", {"--mode", "greedy"}, vokt::PackMode::Greedy, -1},
      {"mode auto, greedy fits", {"--mode", "auto"}, vokt::PackMode::Greedy, -1},
      {"fill", {"--fill", "0xFF"}, vokt::PackMode::Greedy, 0xFF},
      {"fill decimal", {"--fill", "0"}, vokt::PackMode::Greedy, 0},
      {"explicit room",
       {"--room", std::to_string(room + 40), "--fill", "0x2A"},
       vokt::PackMode::Greedy,
       0x2A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("img.bin"), original);
    std::vector<std::string> args{"insert", "img.bin", "0x2000", "edit.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Ran r = Q(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("inserted \"edit.txt\""), std::string::npos) << r.out;

    const std::string image = Image();
    ASSERT_EQ(image.size(), original.size());
    const std::string stream = PackWith(edit, c.mode);
    const std::size_t roomHere =
        c.options.size() > 1 && c.options[0] == "--room" ? room + 40 : room;
    const std::size_t put = stream.size() <= roomHere ? stream.size() : ReadLength(stream);
    EXPECT_EQ(image.substr(kSampleOffset, put), stream.substr(0, put));
    for (std::size_t i = kSampleOffset + put; i < kSampleOffset + roomHere; ++i) {
      ASSERT_EQ(image[i], c.fill < 0 ? original[i] : static_cast<char>(c.fill)) << i;
    }
    // Before and after the room, the image is the original.
    EXPECT_EQ(image.substr(0, kSampleOffset), original.substr(0, kSampleOffset));
    EXPECT_EQ(image.substr(kSampleOffset + roomHere), original.substr(kSampleOffset + roomHere));
    EXPECT_EQ(UnpackAt(image, kSampleOffset).plain, edit);
    ExpectOnlyFixtures();
  }
}

TEST_F(Insert, DryRunAndNewImageLeaveTheImageAlone) {
  const Ran dry = Q({"insert", "img.bin", "2000", "edit.txt", "--dry-run", "--json"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  const nlohmann::json j = nlohmann::json::parse(dry.out);
  EXPECT_TRUE(j["fits"].get<bool>());
  EXPECT_TRUE(j["dry_run"].get<bool>());
  EXPECT_EQ(j["room"].get<std::size_t>(), room);
  EXPECT_EQ(j["stream"].get<std::size_t>(), PackWith(FittingEdit(), vokt::PackMode::Greedy).size());
  EXPECT_EQ(j["written"].get<std::size_t>(), 0u);
  EXPECT_EQ(Image(), original);
  ExpectOnlyFixtures();

  const Ran copy = Q({"insert", "img.bin", "$2000", "edit.txt", "-o", "new.bin"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(Image(), original);
  const std::string made = ReadFile(At("new.bin"));
  EXPECT_EQ(UnpackAt(made, kSampleOffset).plain, FittingEdit());
  const auto [first, last] = Changed(made);
  EXPECT_GE(first, kSampleOffset);
  EXPECT_LT(last, kSampleOffset + room);

  WriteFile(At("new.bin"), "keep me");
  const Ran refused = Q({"insert", "img.bin", "2000", "edit.txt", "-o", "new.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("-f"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(At("new.bin")), "keep me");
  const Ran forced = Q({"insert", "img.bin", "2000", "edit.txt", "-o", "new.bin", "-f"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(At("new.bin")), made);
  ExpectOnlyFixtures({"new.bin"});
}

// --mode auto packs greedy when that fits the room and smallest otherwise;
// --mode takes only the three names, and --smallest only with smallest.
TEST_F(Insert, AutoModeTakesSmallestOnlyWhenGreedyDoesNotFit) {
  const std::string greedy = PackWith(OverlongEdit(), vokt::PackMode::Greedy);
  const std::string smallest = PackWith(OverlongEdit(), vokt::PackMode::Smallest);
  ASSERT_LT(ReadLength(smallest), ReadLength(greedy)) << "the fixture must gain from smallest";
  const struct {
    std::size_t room;
    const std::string* stream;
    const char* mode;
  } cases[] = {{ReadLength(greedy), &greedy, "greedy"},
               {ReadLength(greedy) - 1, &smallest, "smallest"},
               {ReadLength(smallest), &smallest, "smallest"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    WriteFile(At("img.bin"), original);
    const Ran r = Q({"insert", "img.bin", "2000", "long.txt", "--mode", "auto", "--room",
                     std::to_string(c.room), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["mode"].get<std::string>(), c.mode);
    EXPECT_EQ(j["stream"].get<std::size_t>(), c.stream->size());
    const std::string image = Image();
    const std::size_t put = std::min(c.stream->size(), c.room);
    EXPECT_EQ(image.substr(kSampleOffset, put), c.stream->substr(0, put));
    EXPECT_EQ(UnpackAt(image, kSampleOffset).plain, OverlongEdit());
  }
  // Neither fits: the smallest stream is refused with by how much.
  WriteFile(At("img.bin"), original);
  const Ran over = Q({"insert", "img.bin", "2000", "long.txt", "--mode", "auto", "--room",
                      std::to_string(ReadLength(smallest) - 3)});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("the smallest stream of \"long.txt\" is " +
                          std::to_string(ReadLength(smallest)) + " bytes, 3 bytes over"),
            std::string::npos)
      << over.err;
  EXPECT_EQ(Image(), original);

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--mode", "fastest"},
                                              {"--mode", "Auto"},
                                              {"--smallest", "--mode", "greedy"},
                                              {"--smallest", "--mode", "auto"}}) {
    std::vector<std::string> args{"insert", "img.bin", "2000", "edit.txt"};
    args.insert(args.end(), bad.begin(), bad.end());
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 2) << bad[1];
    EXPECT_NE(r.err.find("--mode"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Q({"insert", "img.bin", "2000", "edit.txt", "--smallest", "--mode", "smallest"}).status,
            0);
  EXPECT_EQ(UnpackAt(Image(), kSampleOffset).plain, FittingEdit());
  ExpectOnlyFixtures();
}

TEST_F(Insert, TakesItsBytesFromStandardInput) {
  const Ran r = Q({"insert", "img.bin", "2000", "-"}, WithStdin(FittingEdit()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("standard input"), std::string::npos) << r.out;
  EXPECT_EQ(UnpackAt(Image(), kSampleOffset).plain, FittingEdit());
}

TEST_F(Insert, RefusesAStreamTooLongForItsRoomWithByHowMuch) {
  const std::string greedy = PackWith(OverlongEdit(), vokt::PackMode::Greedy);
  const std::string smallest = PackWith(OverlongEdit(), vokt::PackMode::Smallest);
  const std::size_t greedyOver = ReadLength(greedy) - room;
  ASSERT_GT(ReadLength(greedy), room) << "the fixture must not fit";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args{"insert", "img.bin", "2000", "long.txt"};
    if (json) args.push_back("--json");
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::to_string(greedyOver) + " byte"), std::string::npos) << r.err;
    const bool smallestFits = ReadLength(smallest) <= room;
    EXPECT_NE(r.err.find(smallestFits ? "which fits" : "still"), std::string::npos) << r.err;
    if (json) {
      const nlohmann::json j = nlohmann::json::parse(r.out);
      EXPECT_FALSE(j["fits"].get<bool>());
      EXPECT_EQ(j["over"].get<std::size_t>(), greedyOver);
      EXPECT_EQ(j["smallest_stream"].get<std::size_t>(), ReadLength(smallest));
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Image(), original);
  }
  // The smallest mode has nothing better to offer, so it says only how much.
  const Ran s = Q({"insert", "img.bin", "2000", "long.txt", "--smallest"});
  if (ReadLength(smallest) > room) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err.find("--smallest gives"), std::string::npos) << s.err;
    EXPECT_EQ(Image(), original);
  }
  // With the room there is after it, it fits.
  const Ran roomy =
      Q({"insert", "img.bin", "2000", "long.txt", "--room", std::to_string(greedy.size())});
  EXPECT_EQ(roomy.status, 0) << roomy.err;
  EXPECT_EQ(UnpackAt(Image(), kSampleOffset).plain, OverlongEdit());
  ExpectOnlyFixtures();
}

TEST_F(Insert, RefusesWrongOffsetsRoomsAndImages) {
  WriteFile(At("empty.txt"), "");
  WriteFile(At("noise.bin"), Noise(4000, 5));
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"no stream at the offset", {"insert", "img.bin", "10", "edit.txt"}, "check the offset"},
      {"offset past the end", {"insert", "img.bin", "6000", "edit.txt"}, "past its end"},
      {"room past the end",
       {"insert", "img.bin", "5F00", "edit.txt", "--room", "512"},
       "runs past the end"},
      {"missing image", {"insert", "none.bin", "2000", "edit.txt"}, "\"none.bin\""},
      {"missing input", {"insert", "img.bin", "2000", "none.txt"}, "\"none.txt\""},
      {"empty input", {"insert", "img.bin", "2000", "empty.txt"}, "empty"},
      {"noise that does not fit", {"insert", "img.bin", "2000", "noise.bin"}, "over the room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran r = Q(c.args);
    EXPECT_TRUE(Refused(r, c.says));
    EXPECT_EQ(Image(), original);
  }
  ::unlink(At("empty.txt").c_str());
  ::unlink(At("noise.bin").c_str());
  // A room the user vouches for is taken even where no stream decodes.
  const Ran vouched = Q({"insert", "img.bin", "100", "edit.txt", "--room", "2000"});
  EXPECT_EQ(vouched.status, 0) << vouched.err;
  EXPECT_EQ(UnpackAt(Image(), 0x100).plain, FittingEdit());
  ExpectOnlyFixtures();
}

TEST_F(Insert, ARoomThatRunsOverAnotherStreamNeedsForce) {
  // A copy of the sample's stream 0x200 bytes after it: a room of 0x180
  // ends before it, one of 0x400 runs over it.
  std::string image = original;
  const std::string stream = original.substr(kSampleOffset, room);
  image.replace(kSampleOffset + 0x200, stream.size(), stream);
  const struct {
    std::vector<std::string> more;
    int status;
  } cases[] = {
      {{"--room", "0x400"}, 1},
      {{"--room", "0x400", "--dry-run"}, 1},
      {{"--room", "0x180"}, 0},
      {{"--room", "0x400", "-f"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.more[1] + (c.more.size() > 2 ? " " + c.more[2] : ""));
    WriteFile(At("img.bin"), image);
    std::vector<std::string> args{"insert", "img.bin", "2000", "edit.txt"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Ran r = Q(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const bool refused = c.status != 0;
    EXPECT_EQ(r.err.find("runs over the packed stream at 0x2200") != std::string::npos, refused)
        << r.err;
    EXPECT_EQ(Image() == image, refused || c.more.back() == "--dry-run");
  }
}

TEST_F(Insert, LeavesAReadOnlyOrHeldImageAlone) {
  {
    vokt::test::HeldFile held(At("img.bin"));
    // No wait: the holder stays until the refusal is in.
    const Ran r = Q({"insert", "img.bin", "2000", "edit.txt", "--wait", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no other program holds it"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Image(), original);
  vokt::test::MakeReadOnly(At("img.bin"));
  const Ran r = Q({"insert", "img.bin", "2000", "edit.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  EXPECT_EQ(Image(), original);
  // A new image can still be made from it.
  const Ran copy = Q({"insert", "img.bin", "2000", "edit.txt", "-o", "new.bin"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(UnpackAt(ReadFile(At("new.bin")), kSampleOffset).plain, FittingEdit());
  ExpectOnlyFixtures({"new.bin"});
}

TEST_F(Insert, AFailingWriteLeavesTheImageAsItWas) {
  // Under Wine the limit ends the process with a signal instead of failing
  // the write, which is not a fault the Windows program can meet.
  if (UnderLauncher()) GTEST_SKIP() << "file-size limits are staged for the native program";
  // The limit stops writes at a file position: below the offset the image
  // write fails at once, inside the room it fails part way, and below the
  // undo record's size (but above the messages', which go to a file here) the
  // record cannot even be written. A new image under the limit cannot be
  // written whole.
  const struct {
    const char* what;
    unsigned long long limit;
    std::vector<std::string> extra;
  } cases[] = {
      {"limit before the offset", kSampleOffset - 1024, {}},
      {"limit inside the room", kSampleOffset + 100, {}},
      {"limit inside the room, with fill", kSampleOffset + 200, {"--fill", "0"}},
      {"limit below the undo record", 512, {}},
      {"new image under the limit", kSampleOffset, {"-o", "new.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"insert", "img.bin", "2000", "edit.txt"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Ran r = Q(args, WithFileSizeLimit(c.limit));
    EXPECT_TRUE(Refused(r, "unchanged"));
    EXPECT_EQ(Image(), original);
    ExpectOnlyFixtures();
  }
}

TEST_F(Insert, TheNextInsertPutsRightAnInterruptedOne) {
  const std::vector<std::string> insert{"insert", "img.bin", "2000", "edit.txt"};

  // Interrupted: the image holds the new bytes, and the record is left.
  const std::string interrupted = Interrupted();
  ASSERT_NE(interrupted, original) << "the fixture edit must change the room";
  ExpectOnlyFixtures({undo});

  // Neither a dry run nor a new image goes ahead on a torn image.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"insert", "img.bin", "2000", "edit.txt", "--dry-run"},
        std::vector<std::string>{"insert", "img.bin", "2000", "edit.txt", "-o", "new.bin"}}) {
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(undo), std::string::npos) << r.err;
    EXPECT_EQ(Image(), interrupted);
    ExpectOnlyFixtures({undo});
  }

  // The next insert puts the old bytes back first, then does its own work.
  const Ran next = Q({"insert", "img.bin", "2000", "long.txt", "--dry-run"});
  EXPECT_EQ(next.status, 1);
  const Ran again = Q(insert);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("put back"), std::string::npos) << again.err;
  EXPECT_EQ(UnpackAt(Image(), kSampleOffset).plain, FittingEdit());
  ExpectOnlyFixtures();

  // Put back alone: an insert that then fails leaves the original image,
  // also when the interrupted write had stored only part of the new bytes.
  for (const std::size_t written : {std::string::npos, std::size_t{40}}) {
    SCOPED_TRACE(written);
    ASSERT_NE(Interrupted(written), original);
    const Ran failing = Q({"insert", "img.bin", "2000", "long.txt"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.err.find("put back"), std::string::npos) << failing.err;
    EXPECT_EQ(Image(), original);
    ExpectOnlyFixtures();
  }
}

TEST_F(Insert, TheEnvironmentCannotStopAnInsertPartWay) {
  // An insert that stopped between its write and its check would leave a
  // torn image; no variable a user or script happens to set may cause that.
  const Ran r = Q({"insert", "img.bin", "2000", "edit.txt"},
                  WithEnv("QUORVANE_TEST_INTERRUPT", "after-write"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(UnpackAt(Image(), kSampleOffset).plain, FittingEdit());
  ExpectOnlyFixtures();
}

TEST_F(Insert, AnUndoRecordThatNoLongerFitsIsLeftForTheUser) {
  const std::vector<std::string> insert{"insert", "img.bin", "2000", "edit.txt"};
  std::string changed = Interrupted();
  const std::string record = ReadFile(At(undo));

  // The image changed since (another tool wrote into the room).
  const std::size_t at = Changed(changed).first;
  ASSERT_LT(at, changed.size());
  changed[at] = static_cast<char>(original[at] ^ changed[at] ^ 0x01);  // neither old nor new
  WriteFile(At("img.bin"), changed);
  Ran r = Q(insert);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has changed since"), std::string::npos) << r.err;
  EXPECT_EQ(Image(), changed);
  EXPECT_EQ(ReadFile(At(undo)), record);

  // A record cut short (a crash while it was written) is not a record.
  WriteFile(At(undo), record.substr(0, record.size() / 2));
  r = Q(insert);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a complete undo record"), std::string::npos) << r.err;
  EXPECT_EQ(Image(), changed);
  ExpectOnlyFixtures({undo});
}

TEST_F(Insert, NothingPastTheRoomIsWrittenEvenForAnUnreadFinalByte) {
  // A stream whose last byte holds only the trailing bit: its room (what
  // decoding reads) is one byte shorter than the stream.
  std::string plain;
  std::string stream;
  for (std::uint32_t seed = 1; seed < 400 && plain.empty(); ++seed) {
    const std::string piece = Noise(3 + seed % 40, seed);
    std::string candidate;
    for (std::uint32_t k = 0; k < 2 + seed % 3; ++k) candidate += piece;
    const std::string s = PackWith(candidate, vokt::PackMode::Greedy);
    if (ReadLength(s) + 1 == s.size()) {
      plain = candidate;
      stream = s;
    }
  }
  ASSERT_FALSE(plain.empty()) << "no fixture stream ends in an unread byte";
  const std::size_t roomHere = ReadLength(stream);
  std::string image = Noise(0x100, 9);
  image.replace(0x40, roomHere, stream.substr(0, roomHere));  // as an image would hold it
  WriteFile(At("small.bin"), image);
  WriteFile(At("same.txt"), plain);
  const Ran r = Q({"insert", "small.bin", "40", "same.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("final byte"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(At("small.bin")), image);
  EXPECT_EQ(UnpackAt(ReadFile(At("small.bin")), 0x40).plain, plain);
}

}  // namespace
}  // namespace quorvane::test
