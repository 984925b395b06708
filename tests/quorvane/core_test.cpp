// The pieces under quorvane's commands, on their own: offsets and counts as
// typed, the undo record, and in-place patching. Portable, so that the
// Windows build runs them too (under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "quorvane/errors.h"
#include "quorvane/common.h"
#include "quorvane/undo_record.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(Offsets, AreReadAsVoktReadsThemAndWithHexPrefix) {
  // Bare digits count as hexadecimal, with or without $ or 0x in front, and the limit is on the
  // value and not on the digit count: twenty digits pass when the leading ones are zeros.
  const struct {
    const char* text;
    std::uint64_t value;
  } good[] = {
      {"DFC4", 0xDFC4},
      {"dfc4", 0xDFC4},
      {"$DFC4", 0xDFC4},
      {"0xDFC4", 0xDFC4},
      {"0XdFc4", 0xDFC4},
      {"0", 0},
      {"0x0", 0},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"00000000002000", 0x2000},
      {" +$10", 0x10},
      // Disc images pass 4 GiB: offsets have 64 bits.
      {"100000000", 0x100000000ull},
      {"0x100000000", 0x100000000ull},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
      {"0000FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
  };
  for (const auto& g : good) EXPECT_EQ(ParseOffset(g.text), g.value) << g.text;
  // Seventeen digits starting with 1 are 2^64, one past the largest offset. A plus sign may stand
  // before the prefix but a minus may not, and only one prefix is taken, with digits right behind
  // it.
  for (const char* bad : {"", "0x", "0x$10", "0x-1", "0x 1", "XYZ", "10000000000000000",
                          "0x10000000000000000", "12 34", "$", "-$10", "$0x10"}) {
    EXPECT_THROW(ParseOffset(bad), UsageError) << bad;
  }
}

TEST(Counts, AreDecimalOrHexWithinTheirBounds) {
  EXPECT_EQ(ParseCount("378", "--room", 1, 1000), 378u);
  // Bare digits are decimal here, unlike in offsets: 0x17A is 256 + 112 + 10 = 378, while "378"
  // read as hex would be 888.
  EXPECT_EQ(ParseCount("0x17A", "--room", 1, 1000), 378u);
  EXPECT_EQ(ParseCount("255", "--fill", 0, 255), 255u);
  EXPECT_EQ(ParseCount("0", "--fill", 0, 255), 0u);
  // 256 and 0x100 are the same value, one past the upper bound; the last entry does not even fit
  // 64 bits.
  for (const char* bad : {"", "0x", "-1", "1e3", "256", "0x100", "ten", "99999999999999999999"}) {
    EXPECT_THROW(ParseCount(bad, "--fill", 0, 255), UsageError) << bad;
  }
  EXPECT_THROW(ParseCount("0", "--room", 1, 10), UsageError);
}

TEST(ByteValues, AreReadAsOffsetsAre) {
  const struct {
    const char* text;
    std::uint8_t value;
  } good[] = {{"10", 0x10}, {"$FF", 0xFF}, {"0x2A", 0x2A}, {"0", 0}, {"ff", 0xFF}, {"000A", 0x0A}};
  for (const auto& g : good) EXPECT_EQ(ParseByteValue(g.text, "--fill"), g.value) << g.text;
  // As hex, "100" is 256 and passes a byte, while "000A" above is fine: the value decides, not the
  // number of digits.
  for (const char* bad : {"", "100", "0x100", "-1", "GG", "0x", "$"}) {
    EXPECT_THROW(ParseByteValue(bad, "--fill"), UsageError) << bad;
  }
}

TEST(UndoRecord, RoundTripsAndRefusesAnythingButAWholeRecord) {
  // The offset needs more than 32 bits, so a record that kept only four bytes of it would come
  // back as 0x34567890. The two byte lists differ, so swapping them would show as well.
  const UndoRecord record{0x1234567890ull, {1, 2, 3, 4, 5}, {9, 8, 7, 6, 5}};
  const std::vector<std::uint8_t> bytes = EncodeUndo(record);
  const std::optional<UndoRecord> back = DecodeUndo(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->offset, record.offset);
  EXPECT_EQ(back->old_bytes, record.old_bytes);
  EXPECT_EQ(back->new_bytes, record.new_bytes);

  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(DecodeUndo({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}))
        << "cut to " << cut;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> damaged = bytes;
    // Flipping a single bit is sure to change the byte, and the fresh copy keeps it the only
    // damage. Since a change to the old or new bytes must be noticed too, checking lengths alone
    // would not pass.
    damaged[at] ^= 0x10;
    EXPECT_FALSE(DecodeUndo(damaged)) << "byte " << at << " changed";
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(DecodeUndo(longer));
  EXPECT_EQ(UndoPathFor("dir/game.bin"), "dir/game.bin.quorvane-undo");
}

// Gives each test a folder of its own, named after the test, so that listings of it show only what
// that test made. SetUp clears and makes it before the body runs, and TearDown removes it.
class Patch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("quorvane-core-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      // Windows will not delete a read-only file, and one test leaves such a file behind, so the
      // write permission comes back first.
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(folder, ec);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  static void Put(const std::string& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of the statement, so the bytes are in the file
    // before the caller's next line opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder;
};

TEST_F(Patch, WritesWhereItIsToldAndNeverPastTheEnd) {
  Put(Path("img.bin"), "0123456789");
  {
    vokt::platform::TImageFile image;
    ASSERT_TRUE(image.Open(Path("img.bin")));
    EXPECT_EQ(image.Length(), 10);
    EXPECT_TRUE(image.WriteAt(3, "abc", 3));
    EXPECT_TRUE(image.WriteAt(7, "xyz", 3));   // up to the last byte
    EXPECT_FALSE(image.WriteAt(8, "xyz", 3));  // one past it
    EXPECT_FALSE(image.WriteAt(11, "x", 1));
    EXPECT_TRUE(image.Flush());
    char back[4] = {};
    EXPECT_TRUE(image.ReadAt(2, back, 4));
    EXPECT_EQ(std::string(back, 4), "2abc");
    EXPECT_FALSE(image.ReadAt(8, back, 4));  // only 2 bytes there
    EXPECT_EQ(image.Length(), 10);
  }
  // The last three bytes show that the refused write at 8 left nothing behind: had it stored the
  // part that fits, the end would read "xxy".
  EXPECT_EQ(Get(Path("img.bin")), "012abc6xyz");
}

TEST_F(Patch, RefusesMissingAndReadOnlyImages) {
  vokt::platform::TImageFile image;
  EXPECT_FALSE(image.Open(Path("none.bin")));
  EXPECT_FALSE(image.Open(folder.string()));
  Put(Path("ro.bin"), "keep");
  fs::permissions(Path("ro.bin"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(image.Open(Path("ro.bin")));
  EXPECT_EQ(Get(Path("ro.bin")), "keep");
}

// The names in the test's folder.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A folder is listed in no set order, so sorting makes the result comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Patch, NewFilesAreMadeOnlyUnderNewNames) {
  // Made under a temporary and then given the name (on Windows too): no
  // temporary is left, whether the name was taken or refused.
  const std::string undo = Path("img.bin.quorvane-undo");
  ASSERT_TRUE(vokt::platform::WriteNewFileDurably(undo, "record", 6));
  EXPECT_EQ(Get(undo), "record");
  // A taken name is refused and its contents stay, so an undo record already there is not
  // overwritten.
  EXPECT_FALSE(vokt::platform::WriteNewFileDurably(undo, "other", 5));
  EXPECT_EQ(Get(undo), "record");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"img.bin.quorvane-undo"});
  EXPECT_FALSE(vokt::platform::WriteNewFileDurably(Path("gone/x"), "x", 1));
  EXPECT_FALSE(fs::exists(Path("gone")));
  EXPECT_TRUE(vokt::platform::RemoveFile(undo));
  EXPECT_FALSE(fs::exists(undo));
  EXPECT_FALSE(vokt::platform::RemoveFile(undo));
  EXPECT_TRUE(Names(folder).empty());
}

TEST_F(Patch, FoldersMadeOnTheWayAreRemovedWhenTheLastCannotBeMade) {
  // A name longer than any file system takes fails after the folders above
  // it were made: those go again, and the call names the reason.
  const std::string tooLong(300, 'n');
  std::vector<fs::path> made;
  EXPECT_NE(vokt::platform::MakeFolders(Path("new/deeper/" + tooLong), &made), "");
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(Names(folder).empty());
  // A call that succeeds tells what it made, the uppermost first.
  ASSERT_EQ(vokt::platform::MakeFolders(Path("new/deeper"), &made), "");
  EXPECT_EQ(made, (std::vector<fs::path>{Path("new"), Path("new/deeper")}));
}

TEST_F(Patch, TheSweepRemovesATemporaryNoRunHoldsAndLeavesALiveOne) {
  using vokt::platform::TemporarySweep;
  // A live run's temporary: an output being written, not yet named.
  vokt::platform::TOutputFile live;
  ASSERT_TRUE(live.Open(Path("out.bin")));
  ASSERT_TRUE(live.Write("new", 3));
  const std::vector<std::string> names = Names(folder);
  // The output has no name of its own yet, so the single entry must be its temporary; taking it
  // from the listing spares the test from knowing how it is spelt.
  ASSERT_EQ(names.size(), 1u);
  const std::string temporary = Path(names[0]);
  EXPECT_EQ(vokt::platform::RemoveUnheldTemporary(temporary), TemporarySweep::Live);
  EXPECT_TRUE(fs::exists(temporary));
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(Get(Path("out.bin")), "new");
  // One a killed run left: no one holds it.
  Put(Path(".out.bin.vokt-dead01"), "half");
  EXPECT_EQ(vokt::platform::RemoveUnheldTemporary(Path(".out.bin.vokt-dead01")),
            TemporarySweep::Removed);
  // The same call again finds nothing, which has a result of its own, apart from Removed.
  EXPECT_EQ(vokt::platform::RemoveUnheldTemporary(Path(".out.bin.vokt-dead01")),
            TemporarySweep::Gone);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"out.bin"});
}

}  // namespace
}  // namespace quorvane
