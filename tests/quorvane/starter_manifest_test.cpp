// The starter manifest's pieces: the free runs it proves, and its text,
// which the manifest reader takes back as the streams, modes and pointers
// it was given, with only what builds unchanged live.
#include "quorvane/starter_manifest.h"

#include <gtest/gtest.h>

#include "quorvane/manifest.h"

namespace quorvane {
namespace {

using Busy = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Each row gives an image, its busy ranges and the shortest run to keep, then the exact runs
// expected back in ascending order. Ranges are half-open: in "abbbbcddddd" the four b's at offsets
// 1 to 4 are {1, 5}, and the last run ends at 11, the image's size.
TEST(StarterManifest, FillRunsAreLongEnoughAndOffEveryBusyPiece) {
  struct Case {
    const char* name;
    std::string image;  // one letter a byte
    // Start and end, the end not included: {5, 7} takes offsets 5 and 6, so the a's at 1 to 10
    // split into {1, 5} and {7, 11}. With {3, 9} just two bytes are left on either side, under the
    // least of 3, so no run remains.
    Busy busy;
    // Inclusive: a run of exactly this length is kept.
    std::uint64_t least;
    std::vector<FillRun> runs;
  };
  const Case cases[] = {
      {"runs of any value, the last at the end", "abbbbcddddd", {}, 4, {{1, 5, 'b'}, {6, 11, 'd'}}},
      {"a run one short is left out", "abbbcddddd", {}, 4, {{5, 10, 'd'}}},
      {"a busy piece cuts a run in two", "xaaaaaaaaaax", {{5, 7}}, 3, {{1, 5, 'a'}, {7, 11, 'a'}}},
      {"what is left too short goes", "xaaaaaaaaaax", {{3, 9}}, 3, {}},
      {"busy pieces in any order",
       "aaaaaaaaaaaa",
       {{8, 9}, {2, 3}},
       3,
       {{3, 8, 'a'}, {9, 12, 'a'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> image(c.image.begin(), c.image.end());
    const std::vector<FillRun> runs = FindFillRuns(image, c.busy, c.least);
    // Stops here on a mismatch, since the loop indexes both vectors by the size of one.
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].start, c.runs[i].start);
      EXPECT_EQ(runs[i].end, c.runs[i].end);
      EXPECT_EQ(runs[i].fill, c.runs[i].fill);
    }
  }
}

TEST(StarterManifest, ReadsBackAsWhatItWasGiven) {
  StarterManifestParts parts;
  // The quotes in these names make the writer escape them; base and output must come back
  // unchanged.
  parts.image = "dir/my \"game\".bin";
  parts.image_size = 0x10000;
  parts.base = "my \"game\".bin";
  parts.output = "build/my \"game\".bin";
  const auto stream = [](std::uint64_t offset, std::size_t packed, bool rebuilds, bool smallest,
                         std::uint64_t room, std::string input) {
    StarterStream s;
    s.found.offset = offset;
    s.found.packed_size = packed;
    s.rebuilds = rebuilds;
    s.smallest = smallest;
    s.room = room;
    s.input = std::move(input);
    return s;
  };
  // One stream for each outcome: rebuilt without a mode, rebuilt with the smallest mode, and not
  // rebuilt, which may appear just as a comment. The second has room 201 for 200 packed bytes, yet
  // no room may be written for it.
  parts.streams = {stream(0x1000, 100, true, false, 100, "unpacked/a.1000.bin"),
                   stream(0x2000, 200, true, true, 201, "unpacked/a.2000.bin"),
                   stream(0x3000, 300, false, false, 0, "unpacked/a.3000.bin")};
  const vokt::PointerFormat* le32 = vokt::FindPointerFormat("le32");
  const vokt::PointerFormat* le16 = vokt::FindPointerFormat("le16");
  // The second value is the index into parts.streams: 0x10 goes to the first stream, 0x14 and 0x40
  // to the second, and 0x18 to the third, so it is not live.
  parts.search.pointers = {{0x10, 0, {le32, 0x08000000}, 3, 0x10, 4, 1},
                           {0x14, 1, {le32, 0x08000000}, 3, 0x10, 4, 2},
                           {0x18, 2, {le32, 0x08000000}, 3, 0x10, 4, 1},
                           {0x40, 1, {le16, 0}, 0, 0, 0, 2}};
  parts.search.doubtful = {{0x80, 0, {le16, 0}, 0, 0, 0, 1}};
  parts.search.tables = 1;
  parts.free = {{0x8000, 0x9000, 0xFF}};
  parts.unpack_hint = "make them.";

  const std::string text = StarterManifestText(parts);
  std::vector<Problem> problems;
  const Manifest m = ParseManifest(text, "m.toml", problems);
  // Not fatal, so the checks below still run and show what was read.
  for (const Problem& p : problems) ADD_FAILURE() << p.line << ": " << p.text << "\n" << text;
  EXPECT_EQ(m.base, parts.base);
  EXPECT_EQ(m.output, parts.output);
  EXPECT_TRUE(m.free.empty());              // to confirm first
  ASSERT_EQ(m.streams.size(), 2u) << text;  // the one no packer writes again is left out
  EXPECT_EQ(m.streams[0].offset, 0x1000u);
  EXPECT_EQ(m.streams[0].input, "unpacked/a.1000.bin");
  EXPECT_FALSE(m.streams[0].mode.has_value());
  EXPECT_FALSE(m.streams[0].room.has_value());
  ASSERT_EQ(m.streams[0].pointers.size(), 1u);  // the doubtful one is a comment
  EXPECT_EQ(m.streams[0].pointers[0].at, 0x10u);
  EXPECT_EQ(m.streams[0].pointers[0].base, 0x08000000u);
  EXPECT_EQ(m.streams[1].mode, ModeChoice::Smallest);
  EXPECT_FALSE(m.streams[1].room.has_value());  // the build's own: what decoding reads
  ASSERT_EQ(m.streams[1].pointers.size(), 2u);
  EXPECT_EQ(m.streams[1].pointers[1].at, 0x40u);
  // Compares addresses, so the reader must return the same format object as FindPointerFormat.
  EXPECT_EQ(m.streams[1].pointers[1].format, le16);
  // Comments don't survive parsing, so these are looked for in the text itself.
  EXPECT_NE(text.find("# [[stream]]\n# offset   = 0x3000"), std::string::npos) << text;
  EXPECT_NE(text.find("#   { at = 0x0080, format = \"le16\" }"), std::string::npos) << text;
  EXPECT_NE(text.find("# start = 0x8000"), std::string::npos) << text;
  EXPECT_NE(text.find("base = 0x08000000 }"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvane
