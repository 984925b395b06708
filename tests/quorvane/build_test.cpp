// quorvane build: streams that fit stay, streams that grow move into free
// space and their pointers follow, the image is checked before it is
// written, every mistake of a manifest is shown at once with its line, and
// nothing is written by a build that refuses.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "fixtures.h"
#include "codec/patch/patch_core.h"

namespace quorvane::test {
namespace {

// A script of `lines` lines, different for each seed, that packs well.
std::string Script(int seed, int lines) {
  // The table has twelve entries to match the % 12 in the loop below. So small a vocabulary is
  // what lets the scripts pack well.
  static const char* const words[] = {"marsh", "lantern", "ferry", "token", "reed",  "chapel",
                                      "water", "faces",   "eel",   "rope",  "light", "north"};
  std::string text;
  // The seed is made unsigned before it is multiplied, so the product wraps at 32 bits by rule and
  // a seed gives the same text on every platform.
  std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 7u;
  for (int l = 0; l < lines; ++l) {
    text += "SPEAKER " + std::to_string(seed) + ":";
    for (int w = 0; w < 7; ++w) {
      // One step of a linear congruential generator. The word is taken from bit 16 upwards because
      // the low bits of such a generator repeat after a few steps.
      x = x * 1103515245u + 12345u;
      text += std::string(" ") + words[(x >> 16) % 12];
    }
    text += ".\r\n";
  }
  return text;
}

// Changes the first match only, so `from` must be long enough to pick out the intended place. A
// missing `from` throws, because otherwise a case would go on to test the unchanged manifest.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from + " in the manifest");
  return text.replace(at, from.size(), to);
}

// Gives the lowest `bytes` bytes of v, low byte first, and drops the rest: 0x1000 in 2 bytes is 00
// 10. `bytes` may be at most 8, since a shift by 64 is undefined.
std::string LittleEndian(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// The same bytes as LittleEndian, reversed: 0x2000 in 3 bytes is 00 20 00.
std::string BigEndian(std::uint64_t v, int bytes) {
  std::string s = LittleEndian(v, bytes);
  std::reverse(s.begin(), s.end());
  return s;
}

// A made-up 32 KiB image with three packed scripts and pointers to them,
// and free space at its end:
//   alpha at 0x1000   le16 pointer at 0x100
//   beta  at 0x2000   le32 + 0x08000000 at 0x104, be24 at 0x110,
//                     lorom24 + 0x800000 at 0x120
//   gamma at 0x3000   hirom24 at 0x130
//   free  0x6000-0x8000
class Build : public QuorvaneTest {
 protected:
  // Builds the scene in memory and then writes it out. The noise goes first, the streams and
  // pointers are laid over it, and base.bin is written last so that the file and `base` hold the
  // same bytes. A test that changes `base` afterwards has to write the file again.
  void SetUp() override {
    base = Noise(0x8000, 5);
    for (const auto& [name, offset] : offsets) {
      // The offset also supplies the seed: 0x1000, 0x2000 and 0x3000 shifted right by 12 give 1, 2
      // and 3, so the three scripts differ and a stream put in the wrong place decodes to the
      // wrong text.
      plain[name] = Script(static_cast<int>(offset >> 12), 24);
      const std::string stream = PackWith(plain[name], vokt::PackMode::Greedy);
      // Replaces exactly as many bytes as the stream has, so the image keeps its size of 0x8000
      // and later offsets do not shift.
      base.replace(offset, stream.size(), stream);
      // The room is measured with ReadLength and not with size(). Tests that ask whether another
      // stream fits must measure it with ReadLength too.
      room[name] = ReadLength(stream);
      WriteFile(At(name + ".txt"), plain[name]);
    }
    // A pointer with no base holds the plain offset, here the bytes 00 10.
    base.replace(0x100, 2, LittleEndian(0x1000, 2));
    // The manifest gives this pointer base = 0x08000000, which is added to the offset: 0x08000000
    // + 0x2000.
    base.replace(0x104, 4, LittleEndian(0x08002000, 4));
    base.replace(0x110, 3, BigEndian(0x2000, 3));
    base.replace(0x120, 3, LittleEndian(0x80A000, 3));  // bank 0, 0x8000 + 0x2000
    // The hirom24 form maps offset 0x3000 to 0xC00000 + 0x3000, and the manifest gives this
    // pointer no base of its own.
    base.replace(0x130, 3, LittleEndian(0xC03000, 3));
    WriteFile(At("base.bin"), base);
  }

  // The manifest of the scene, with `top` added before the streams and
  // `beta` replacing beta's input line.
  std::string Manifest(const std::string& top = "",
                       const std::string& beta = "input = \"beta.txt\"") const {
    return "base = \"base.bin\"\n"
           "output = \"out/new.bin\"\n" +
           top +
           "\n[[free]]\nstart = 0x6000\nend = 0x8000\nfill = 0xEE\n"
           "\n[[stream]]\nname = \"alpha\"\noffset = 0x1000\ninput = \"alpha.txt\"\n"
           "pointers = [ { at = 0x100, format = \"le16\" } ]\n"
           "\n[[stream]]\nname = \"beta\"\noffset = 0x2000\n" +
           beta +
           "\npointers = [\n"
           "  { at = 0x104, format = \"le32\", base = 0x08000000 },\n"
           "  { at = 0x110, format = \"be24\" },\n"
           "  { at = 0x120, format = \"lorom24\", base = 0x800000 },\n"
           "]\n"
           "\n[[stream]]\nname = \"gamma\"\noffset = 0x3000\ninput = \"gamma.txt\"\n"
           "pointers = [ { at = 0x130, format = \"hirom24\" } ]\n";
  }

  // Beta made to grow well past its room.
  std::string GrowBeta() {
    // Only the input file changes. plain["beta"] keeps the text that is packed in the base, so
    // tests compare with the returned text instead.
    const std::string grown = plain["beta"] + Script(99, 30);
    WriteFile(At("beta.txt"), grown);
    return grown;
  }

  // Writes the manifest over the one of the call before and runs the build on it. The output and
  // the cache of earlier calls in the same test stay on disk, so a test that must pack afresh
  // passes --no-cache.
  Ran BuildWith(const std::string& manifest, std::vector<std::string> more = {}) {
    WriteFile(At("m.toml"), manifest);
    std::vector<std::string> args{"build", "m.toml"};
    args.insert(args.end(), more.begin(), more.end());
    return Q(args);
  }

  // Whether the bytes outside [from, to) ranges are the base's.
  ::testing::AssertionResult SameOutside(const std::string& image,
                                         std::vector<std::pair<std::size_t, std::size_t>> may) {
    // Ranges are half open, so {0x104, 0x108} frees the four bytes 0x104 to 0x107. The loop runs
    // over the image and indexes `base` with the same i, so the caller must first check that the
    // sizes are equal.
    for (std::size_t i = 0; i < image.size(); ++i) {
      bool inside = false;
      for (const auto& [from, to] : may) inside = inside || (i >= from && i < to);
      if (!inside && image[i] != base[i]) {
        return ::testing::AssertionFailure() << "byte " << i << " differs";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Adding a stream here also needs a [[stream]] in Manifest, a seed that follows from its offset,
  // and new counts in the tests that expect three streams.
  const std::map<std::string, std::size_t> offsets{
      {"alpha", 0x1000}, {"beta", 0x2000}, {"gamma", 0x3000}};
  // The bytes of base.bin as SetUp wrote them, against which built images are compared.
  std::string base;
  // The texts packed in the base, by stream name. Edits made by a test go to the input files and
  // are not put back here.
  std::map<std::string, std::string> plain;
  // The length of each stream's place in the base, by name: the limit past which an edited stream
  // has to move.
  std::map<std::string, std::size_t> room;
};

// Covers one move from end to end: the new place, the three pointer forms, the streams that stay,
// both fills, the untouched bytes and the report.
TEST_F(Build, AStreamThatGrowsMovesAndEveryPointerFollowsIt) {
  const std::string grown = GrowBeta();
  // The mode is fixed to greedy so that the test can pack the same text itself and compare the
  // stream byte for byte.
  const Ran r = BuildWith(Manifest("mode = \"greedy\"\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string image = ReadFile(At("out/new.bin"));
  ASSERT_EQ(image.size(), base.size());
  EXPECT_EQ(ReadFile(At("base.bin")), base) << "the base was written";

  // The only mover goes to the start of the free range.
  const std::string stream = PackWith(grown, vokt::PackMode::Greedy);
  // The bytes are compared first and then decoded in place, so a stream that is copied well but
  // cannot be read where it lies fails too.
  EXPECT_EQ(image.substr(0x6000, stream.size()), stream);
  EXPECT_EQ(UnpackAt(image, 0x6000).plain, grown);
  EXPECT_EQ(image.substr(0x104, 4), LittleEndian(0x08006000, 4));
  EXPECT_EQ(image.substr(0x110, 3), BigEndian(0x6000, 3));
  // In lorom24 form, offset 0x6000 is bank 0 and address 0x8000 + 0x6000 = 0xE000, and adding the
  // base 0x800000 gives 0x80E000.
  EXPECT_EQ(image.substr(0x120, 3), LittleEndian(0x80E000, 3));
  // The streams that stayed are where they were, and so are their pointers.
  EXPECT_EQ(UnpackAt(image, 0x1000).plain, plain["alpha"]);
  EXPECT_EQ(UnpackAt(image, 0x3000).plain, plain["gamma"]);
  EXPECT_EQ(image.substr(0x100, 2), base.substr(0x100, 2));
  EXPECT_EQ(image.substr(0x130, 3), base.substr(0x130, 3));
  // The room beta left holds the fill (0xFF by default), the free space
  // after it its own fill.
  EXPECT_EQ(image.substr(0x2000, room["beta"]), std::string(room["beta"], '\xFF'));
  // The free range is 0x2000 long and ends with the image, so everything after the stream must be
  // its fill. 0xEE differs from the default 0xFF, so using one fill for the other shows up.
  EXPECT_EQ(image.substr(0x6000 + stream.size()), std::string(0x2000 - stream.size(), '\xEE'));
  // The rooms of alpha and gamma are allowed to differ, as their texts were checked by decoding.
  // Their pointers at 0x100 and 0x130 are not in the list and so must keep the base's bytes.
  EXPECT_TRUE(SameOutside(image, {{0x1000, 0x1000 + room["alpha"]},
                                  {0x2000, 0x2000 + room["beta"]},
                                  {0x3000, 0x3000 + room["gamma"]},
                                  {0x6000, 0x8000},
                                  {0x104, 0x108},
                                  {0x110, 0x113},
                                  {0x120, 0x123}}));
  // The report's row for beta.
  EXPECT_NE(r.out.find("beta"), std::string::npos);
  // The old and the new offset are matched together with the blanks between them, so a change of
  // the report's column widths fails here.
  EXPECT_NE(r.out.find("0x2000      0x6000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 streams, 1 moved"), std::string::npos) << r.out;
}

TEST_F(Build, AutoPacksGreedyWhereItFitsAndSmallestWhereNot) {
  // An edit whose greedy stream is a little over the room but whose
  // smallest stream fits stays in its room as smallest, in auto mode only.
  std::string edit;
  const std::string more = Script(3, 1);
  // Adds one character at a time from a further line of script and stops at the first text whose
  // greedy stream is over the room while its smallest stream is not. The search is needed because
  // the window between the two modes may be only a few bytes wide.
  for (std::size_t k = 1; k <= more.size() && edit.empty(); ++k) {
    const std::string candidate = plain["beta"] + more.substr(0, k);
    if (ReadLength(PackWith(candidate, vokt::PackMode::Greedy)) > room["beta"] &&
        ReadLength(PackWith(candidate, vokt::PackMode::Smallest)) <= room["beta"]) {
      edit = candidate;
    }
  }
  // Without this check, a change to the packer that closes the window would leave beta's input
  // empty, and the cases would test something else.
  ASSERT_FALSE(edit.empty()) << "no edit that only the smallest mode fits";
  WriteFile(At("beta.txt"), edit);
  const struct {
    const char* top;
    const char* mode;
    bool moved;
  } cases[] = {
      {"", "smallest", false},
      {"mode = \"auto\"\n", "smallest", false},
      {"mode = \"greedy\"\n", "greedy", true},
      {"mode = \"smallest\"\n", "smallest", false},
  };
  for (const auto& c : cases) {
    // --no-cache makes each case pack for itself, so no mode can be answered with a stream kept
    // from the case before.
    const Ran r = BuildWith(Manifest(c.top), {"--json", "--no-cache"});
    ASSERT_EQ(r.status, 0) << c.top << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The report lists the streams in the manifest's order, so index 0 is alpha and index 1 is
    // beta.
    const nlohmann::json& beta = j["streams"][1];
    EXPECT_EQ(beta["name"], "beta");
    EXPECT_EQ(beta["mode"], c.mode) << c.top;
    EXPECT_EQ(beta["moved"], c.moved) << c.top;
    // alpha fits greedily whatever the mode, except when smallest is asked.
    EXPECT_EQ(j["streams"][0]["mode"],
              std::string(c.top).find("smallest") != std::string::npos ? "smallest" : "greedy");
    // The offset is taken from the report, so one check serves both outcomes: the old room for a
    // stream that stayed and the free range for one that moved.
    EXPECT_EQ(UnpackAt(ReadFile(At("out/new.bin")), beta["new_offset"]).plain, edit);
  }
}

TEST_F(Build, ReusedRoomsTakeMovedStreamsWhenAsked) {
  // beta grows past everything but the free range; alpha grows a little and
  // finds room only in the room beta leaves.
  const std::string bigAlpha = plain["alpha"] + Noise(12, 3);
  const std::size_t alphaStream = PackWith(bigAlpha, vokt::PackMode::Greedy).size();
  ASSERT_GT(ReadLength(PackWith(bigAlpha, vokt::PackMode::Greedy)), room["alpha"]);
  ASSERT_LE(alphaStream, room["beta"]);
  std::string bigBeta;
  std::size_t betaStream = 0;
  // Lengthens beta by 64 bytes of noise a turn until what it leaves of the free range is too short
  // for alpha. If alpha's stream were 900 bytes, the loop would end once beta's passed 8192 - 900
  // = 7292. betaStream starts at 0 so that the first turn runs.
  for (std::size_t noise = 0x1400; 0x2000 - betaStream >= alphaStream; noise += 64) {
    bigBeta = plain["beta"] + Script(70, 200) + Noise(noise, 9);
    betaStream = PackWith(bigBeta, vokt::PackMode::Greedy).size();
    // Beta itself must still fit the free range. The assertion also leaves the test before 0x2000
    // - betaStream could wrap round to a huge unsigned number and keep the loop going.
    ASSERT_LE(betaStream, 0x2000u);
  }
  WriteFile(At("alpha.txt"), bigAlpha);
  WriteFile(At("beta.txt"), bigBeta);

  // Without reuse_rooms there is a place for beta but none for alpha, so the whole build is
  // refused and not even the output folder is made.
  const Ran without = BuildWith(Manifest("mode = \"greedy\"\n"));
  EXPECT_TRUE(Refused(without, "fit neither their room nor the free space")) << without.err;
  EXPECT_FALSE(Exists(At("out")));

  const Ran with = BuildWith(Manifest("mode = \"greedy\"\nreuse_rooms = true\n"), {"--json"});
  ASSERT_EQ(with.status, 0) << with.err;
  const nlohmann::json j = nlohmann::json::parse(with.out);
  // The two moves depend on each other: alpha can take 0x2000 only because beta leaves it for the
  // free range.
  EXPECT_EQ(j["streams"][0]["new_offset"], 0x2000);
  EXPECT_EQ(j["streams"][1]["new_offset"], 0x6000);
  const std::string image = ReadFile(At("out/new.bin"));
  EXPECT_EQ(UnpackAt(image, 0x2000).plain, bigAlpha);
  EXPECT_EQ(UnpackAt(image, 0x6000).plain, bigBeta);
  EXPECT_EQ(image.substr(0x100, 2), LittleEndian(0x2000, 2));
  EXPECT_EQ(image.substr(0x104, 4), LittleEndian(0x08006000, 4));
  // What alpha left, and what it does not take of beta's room, is fill.
  EXPECT_EQ(image.substr(0x1000, room["alpha"]), std::string(room["alpha"], '\xFF'));
  // The subtraction cannot wrap, as alphaStream was asserted to be no longer than beta's room.
  EXPECT_EQ(image.substr(0x2000 + alphaStream, room["beta"] - alphaStream),
            std::string(room["beta"] - alphaStream, '\xFF'));
}

TEST_F(Build, WhatFitsNowhereIsTabledWithWhatSmallestWouldSave) {
  // 0x2400 bytes of noise are more than the 0x2000 of the free range and hardly shrink in either
  // mode, so beta has no place to go.
  const std::string huge = plain["beta"] + Noise(0x2400, 4);
  WriteFile(At("beta.txt"), huge);
  const Ran r = BuildWith(Manifest("mode = \"greedy\"\n"));
  EXPECT_TRUE(Refused(r, "1 of 3 streams fit neither their room nor the free space")) << r.err;
  const std::size_t greedy = PackWith(huge, vokt::PackMode::Greedy).size();
  // Packed here although the build runs in greedy mode, because the table also tells what the
  // smallest mode would give and save.
  const std::size_t smallest = PackWith(huge, vokt::PackMode::Smallest).size();
  // The table: a header and beta's row with its size, room, excess and the
  // smallest mode's size and saving.
  EXPECT_NE(
      r.err.find("quorvane: build: stream  packed  room  over  mode    smallest  saves  align\n"),
      std::string::npos)
      << r.err;
  const std::size_t at = r.err.find("quorvane: build: beta ");
  ASSERT_NE(at, std::string::npos) << r.err;
  // The prefix \"quorvane: build: \" is 17 characters long, so the row starts at beta's name and
  // ends before the newline.
  std::istringstream row(r.err.substr(at + 17, r.err.find('\n', at) - at - 17));
  // Splits the row at blanks, so the cells are compared without regard to column widths. The empty
  // braces are the end iterator.
  std::vector<std::string> cells{std::istream_iterator<std::string>(row), {}};
  const std::vector<std::string> expected{
      "beta",
      std::to_string(greedy),
      std::to_string(room["beta"]),
      std::to_string(ReadLength(PackWith(huge, vokt::PackMode::Greedy)) - room["beta"]),
      "greedy",
      std::to_string(smallest),
      std::to_string(greedy - smallest),
      "1"};
  EXPECT_EQ(cells, expected);
  EXPECT_FALSE(Exists(At("out")));
  EXPECT_NE(r.err.find("or use mode = \"smallest\""), std::string::npos) << r.err;

  // Streams already packed smallest are not told to use it.
  const Ran already = BuildWith(Manifest("mode = \"smallest\"\n"));
  // The same text is refused in smallest mode too, but the advice to switch to that mode has to be
  // gone.
  EXPECT_TRUE(Refused(already, "1 of 3 streams fit neither")) << already.err;
  EXPECT_EQ(already.err.find("use mode"), std::string::npos) << already.err;
  EXPECT_NE(already.err.find("(they are already packed smallest)"), std::string::npos)
      << already.err;
}

TEST_F(Build, UncheckedPointersAreSetWhateverTheyHeld) {
  // Beta has to move, so that there is a new address, 0x6000, to look for in the pointer
  // afterwards.
  GrowBeta();
  // The letters x, y, z are the bytes 78 79 7A, which read as be24 give the 0x78797A of the
  // message. The file is written again because SetUp has already written it.
  base.replace(0x110, 3, "xyz");
  WriteFile(At("base.bin"), base);
  // The control run: with the check on, the same base is refused. Only then does the success with
  // check = false show that the key made the difference.
  const Ran refused = BuildWith(Manifest());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds 0x78797A, not 0x2000"), std::string::npos) << refused.err;

  const Ran r = BuildWith(Replaced(Manifest(), "{ at = 0x110, format = \"be24\" }",
                                   "{ at = 0x110, format = \"be24\", check = false }"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(At("out/new.bin")).substr(0x110, 3), BigEndian(0x6000, 3));
}

TEST_F(Build, EveryProblemOfAManifestIsShownWithItsLineAndNothingIsWritten) {
  const std::string m = Manifest();
  const std::string be24 = "{ at = 0x110, format = \"be24\" }";
  const struct {
    const char* what;
    std::string manifest;
    std::vector<std::string> says;  // each "line N: text" must be there
  } cases[] = {
      {"unknown keys, at every level",
       Manifest("colour = \"blue\"\n", "input = \"beta.txt\"\nofset = 3"),
       {"line 3: unknown key \"colour\" in the manifest (known: base, output,",
        "line 20: unknown key \"ofset\" in [[stream]] (known: name, offset,"}},
      {"pointer keys and formats",
       Replaced(m, be24, "{ at = 0x110, format = \"le33\", bias = 1 }"),
       {"line 21: unknown key \"bias\" in a pointer",
        "line 21: pointer format \"le33\" is none of le16, be16, le24, be24, le32, be32, lorom24, "
        "hirom24"}},
      {"overlapping rooms",
       Manifest("", "input = \"beta.txt\"\nroom = 0x1800"),
       {"line 26: the room of stream \"gamma\" (line 26) overlaps the room of stream \"beta\" "
        "(line 15) at 0x3000"}},
      {"a free range over a room and one past the end",
       Manifest("[[free]]\nstart = 0x2800\nend = 0x3100\n[[free]]\nstart = 0x7000\nend = 0x9000\n"),
       {"line 31: the room of stream \"gamma\" (line 31) overlaps the free range 0x2800-0x3100 "
        "(line 3) at 0x3000",
        "line 6: the free range 0x7000-0x9000 (line 6) runs past the end of the base image"}},
      {"a missing input",
       Manifest("", "input = \"nothere.txt\""),
       {"line 15: the input of stream \"beta\", \"nothere.txt\", is missing"}},
      {"a pointer inside a room",
       Replaced(m, be24, "{ at = 0x3004, format = \"le16\", check = false }"),
       {"line 21: the pointer at 0x3004 of stream \"beta\" (line 21) is inside the room of stream "
        "\"gamma\""}},
      {"a pointer in free space",
       Replaced(m, be24, "{ at = 0x7000, format = \"le16\", check = false }"),
       {"line 21: the pointer at 0x7000 of stream \"beta\" (line 21) is inside the free range"}},
      {"a pointer that does not hold its stream's address",
       Replaced(m, be24, "{ at = 0x140, format = \"le16\" }"),
       {"line 21: the pointer at 0x0140 of stream \"beta\" (line 21) holds"}},
      {"no stream at the offset",
       Replaced(m, "offset = 0x2000", "offset = 0x7FFE"),
       {"line 15: no clean packed stream at 0x7FFE for stream \"beta\""}},
      {"not TOML", "base = \"base.bin\"\noutput = [\n", {"line 2: not TOML: "}},
      {"wrong types and values",
       "base = 7\noutput = \"o.bin\"\nmode = \"fast\"\nfill = 300\n[[stream]]\noffset = "
       "-1\ninput = \"alpha.txt\"\n",
       {"line 1: \"base\" must be a text",
        "line 3: mode \"fast\" is none of greedy, smallest, auto",
        "line 4: \"fill\" is 300: it must be 0 to 255", "line 6: \"offset\" is -1"}},
      {"alignments that are not a power of two, with their column",
       Manifest("align = 3\n", "input = \"beta.txt\"\nalign = 0"),
       {"line 3 column 9: \"align\" is 3: it must be a power of two (1, 2, 4, 8,",
        "line 20 column 9: \"align\" is 0: it must be a power of two"}},
      {"a checksum of no family",
       Manifest("checksum = \"nes\"\n"),
       {"line 3: checksum \"nes\" is none of snes, gb, gba, megadrive, auto"}},
      {"a checksum to detect in an image of no family",
       Manifest("checksum = \"auto\"\n"),
       {"line 3: checksum = \"auto\" finds no known header in the base image: name its family "
        "(snes, gb, gba, megadrive)"}},
      {"two streams of one name",
       Replaced(m, "name = \"beta\"", "name = \"alpha\""),
       {": more than one stream is named \"alpha\" (lines 9, 15)"}},
  };
  for (const auto& c : cases) {
    // The manifest is written before the folder is listed, so that m.toml is in both listings.
    // BuildWith would write it too late for this, so Q is called directly.
    WriteFile(At("m.toml"), c.manifest);
    const std::vector<std::string> before = ListDir(dir.path());
    const Ran r = Q({"build", "m.toml"});
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    for (const std::string& says : c.says) {
      // A problem tied to one line follows the file's name after a blank. One that concerns
      // several lines starts with a colon right after the name, and its text in the table keeps
      // that colon.
      EXPECT_NE(r.err.find("\"m.toml\"" + (says[0] == ':' ? says : " " + says)), std::string::npos)
          << c.what << ": no \"" << says << "\" in\n"
          << r.err;
    }
    EXPECT_NE(r.err.find("in \"m.toml\"; nothing was written"), std::string::npos) << c.what;
    EXPECT_EQ(ListDir(dir.path()), before) << c.what << ": something was written";
  }
}

// A misspelt key is one problem, its spelling, and not also the missing key
// it was meant to be (nor a stream at 0 for a missing offset).
TEST_F(Build, AMisspeltKeyIsOneProblemThatNamesTheKeyMeant) {
  // Each case changes one key of a manifest that is otherwise good, so any second problem reported
  // must be a consequence of the misspelling.
  const std::string m = Manifest();
  const struct {
    const char* from;
    const char* to;
    const char* says;
  } cases[] = {
      {"output = ", "ouptut = ",
       "line 2: unknown key \"ouptut\" in the manifest: did you mean "
       "\"output\"?"},
      {"start = 0x6000", "strat = 0x6000",
       "line 5: unknown key \"strat\" in [[free]]: did you mean \"start\"?"},
      {"offset = 0x2000", "ofset = 0x2000",
       "line 17: unknown key \"ofset\" in [[stream]]: did you mean \"offset\"?"},
      {"input = \"alpha.txt\"", "inptu = \"alpha.txt\"",
       "line 12: unknown key \"inptu\" in [[stream]]: did you mean \"input\"?"},
      {"{ at = 0x110, format = \"be24\" }", "{ at = 0x110, fromat = \"be24\" }",
       "line 21: unknown key \"fromat\" in a pointer: did you mean \"format\"?"},
      {"{ at = 0x110, format = \"be24\" }", "{ ta = 0x110, format = \"be24\" }",
       "line 21: unknown key \"ta\" in a pointer: did you mean \"at\"?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const Ran r = BuildWith(Replaced(m, c.from, c.to));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("\"m.toml\" " + std::string(c.says)), std::string::npos) << r.err;
    // The count is the point of the test: a further complaint, such as a missing \"offset\" beside
    // the unknown \"ofset\", would make it 2.
    EXPECT_NE(r.err.find("1 problem in \"m.toml\""), std::string::npos) << r.err;
  }
}

// Offsets on the command line are hexadecimal, numbers in a manifest are
// TOML's, decimal unless written 0x: a number that finds nothing in decimal
// but would in hex says how it was read, and a bare hex number how to write
// one.
TEST_F(Build, ANumberThatLooksLikeHexSaysHowItWasReadAndHowToWriteHex) {
  const std::string m = Manifest();
  // Decimal 2000 is 0x07D0 and 2001 is 0x07D1, the offsets the messages show. Read as hex, 2000
  // would find beta's stream, so a hint is due, while 2001 would find none. The last two cases,
  // $6000 and 1F00, are no TOML numbers at all.
  const struct {
    const char* from;
    const char* to;
    const char* says;  // "" for no hint
  } cases[] = {
      {"offset = 0x2000", "offset = 2000",
       "line 15: no clean packed stream at 0x07D0 for stream \"beta\": check \"offset\", or give "
       "\"room\"; \"offset = 2000\" is read as decimal, and a stream starts at 0x2000: write "
       "offset = 0x2000 if that one is meant"},
      // No stream at 0x2001 either: no hint.
      {"offset = 0x2000", "offset = 2001", ""},
      {"{ at = 0x110, format = \"be24\" }", "{ at = 110, format = \"be24\" }",
       "\"at = 110\" is read as decimal, and the bytes at 0x0110 hold that address: write at = "
       "0x0110 if they are meant"},
      {"start = 0x6000", "start = $6000", "; a hexadecimal number is written 0x6000"},
      {"offset = 0x1000", "offset = 1F00  # the first", "; a hexadecimal number is written 0x1F00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const Ran r = BuildWith(Replaced(m, c.from, c.to));
    EXPECT_EQ(r.status, 2);
    if (*c.says != '\0') {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    } else {
      // The hint must be absent and the plain message present. Checking only for the absence would
      // also pass if the build failed for another reason.
      EXPECT_EQ(r.err.find("read as decimal"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("no clean packed stream at 0x07D1"), std::string::npos) << r.err;
    }
  }
}

TEST_F(Build, DryRunPlacesAndReportsAndWritesNothing) {
  GrowBeta();
  // Listed before BuildWith writes the manifest, so m.toml is the one name added to the expected
  // listing below, which is then sorted to match ListDir's order.
  const std::vector<std::string> before = ListDir(dir.path());
  // --depfile is given on purpose: a dry run has to leave out even a file that was asked for by
  // name.
  const Ran r = BuildWith(Manifest(), {"--dry-run", "--depfile", "out/new.d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("would build \"out/new.bin\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(dry run: nothing written)"), std::string::npos);
  std::vector<std::string> after = before;
  after.push_back("m.toml");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(ListDir(dir.path()), after) << "no output, no cache, no depfile";
}

// The runs build on each other through the cache on disk: a cold one, a full hit, one with false
// rooms, one after an edit and one with damaged entries. Their order must stay.
TEST_F(Build, TheCacheRepacksOnlyWhatChangedAndADamagedEntryIsCaught) {
  const Ran first = BuildWith(Manifest("mode = \"greedy\"\n"), {"--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(nlohmann::json::parse(first.out)["from_cache"], 0);
  const std::string image = ReadFile(At("out/new.bin"));
  // An entry for each stream, and the rooms of the base's streams.
  std::vector<std::string> entries, rooms;
  // The files are told apart by name: those that start with \"rooms-\" keep the base's rooms, the
  // others are packed streams.
  for (const std::string& name : ListDir(At("out/quorvane-cache"))) {
    (name.rfind("rooms-", 0) == 0 ? rooms : entries).push_back(name);
  }
  EXPECT_EQ(entries.size(), 3u);
  ASSERT_EQ(rooms.size(), 1u);

  const Ran again = BuildWith(Manifest("mode = \"greedy\"\n"), {"--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out)["from_cache"], 3);
  EXPECT_EQ(ReadFile(At("out/new.bin")), image);

  // Rooms whose lengths no longer match the hashes kept with them are found
  // by decoding again: the image stays the same.
  const std::string roomsPath = At("out/quorvane-cache/" + rooms[0]);
  std::string lying = ReadFile(roomsPath);
  // Flips one bit at bytes 12, 38, 64 and so on, 26 apart, the first byte of each record's
  // two-byte length. An XOR with 0x04 changes whatever value was there, so each length becomes
  // false while the hashes stay. The bound keeps both bytes of a length inside the file.
  for (std::size_t at = 4 + 8; at + 2 <= lying.size(); at += 26) lying[at] ^= 0x04;
  WriteFile(roomsPath, lying);
  const Ran lied = BuildWith(Manifest("mode = \"greedy\"\n"));
  ASSERT_EQ(lied.status, 0) << lied.err;
  EXPECT_EQ(ReadFile(At("out/new.bin")), image);

  const std::string grown = GrowBeta();
  const Ran edited = BuildWith(Manifest("mode = \"greedy\"\n"), {"--json"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  const nlohmann::json j = nlohmann::json::parse(edited.out);
  // Only beta's input changed, so alpha and gamma come from the cache and beta is packed anew.
  EXPECT_EQ(j["from_cache"], 2);
  EXPECT_EQ(j["streams"][1]["from_cache"], false);
  EXPECT_EQ(UnpackAt(ReadFile(At("out/new.bin")), 0x6000).plain, grown);

  // Every entry's stream replaced by gamma's: keys still match and the
  // entries still say a build verified them, but their seals no longer
  // hold, so the streams are decoded, and the check before writing sees it.
  const std::string wrong = PackWith(plain["gamma"], vokt::PackMode::Greedy);
  for (const std::string& name : entries) {
    const std::string path = At("out/quorvane-cache/" + name);
    const std::string entry = ReadFile(path);
    // Byte 43 must say verified, or the entry would be decoded for that reason alone and the
    // broken seal would go untested.
    ASSERT_EQ(entry[43], 1) << name << ": stored as verified";
    // Puts the entry together again: the first 41 bytes as they were, the new stream's length in
    // two bytes, the verified flag, gamma's stream, and the old 16 bytes at the end, which no
    // longer fit the contents.
    WriteFile(path, entry.substr(0, 41) + LittleEndian(ReadLength(wrong), 2) + entry.substr(43, 1) +
                        wrong + entry.substr(entry.size() - 16));
  }
  // The image of the edited build. The refused build after it must leave this file as it is.
  const std::string before = ReadFile(At("out/new.bin"));
  const Ran damaged = BuildWith(Manifest("mode = \"greedy\"\n"));
  EXPECT_TRUE(Refused(damaged, "remove it and build again")) << damaged.err;
  EXPECT_NE(damaged.err.find("stream \"alpha\" (line 10) does not decode to its input"),
            std::string::npos)
      << damaged.err;
  EXPECT_EQ(ReadFile(At("out/new.bin")), before);

  // --no-cache neither reads nor writes it; --cache puts it elsewhere.
  const Ran fresh = BuildWith(Manifest("mode = \"greedy\"\n"), {"--no-cache", "--json"});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(nlohmann::json::parse(fresh.out)["from_cache"], 0);
  const Ran elsewhere = BuildWith(Manifest("mode = \"greedy\"\n"), {"--cache", "c"});
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.err;
  // Three streams and one file of rooms, as in the default cache folder.
  EXPECT_EQ(ListDir(At("c")).size(), 4u);
}

TEST_F(Build, PathsAreRelativeToTheManifestAndTheDepfileNamesThemAll) {
  GrowBeta();
  // A second folder to run from. A path resolved against the working folder instead of the
  // manifest's would find no inputs there.
  vokt::test::TempDir elsewhere;
  // The manifest in a folder with a blank in its name, run from another.
  const std::string sub = At("my mod");
  std::string m = Manifest();
  for (const std::string name : {"base.bin", "alpha.txt", "beta.txt", "gamma.txt"}) {
    // The manifest lies one folder below the inputs. The quotes are part of the search, so only
    // whole file names are changed and not the stream names.
    m = Replaced(m, "\"" + name + "\"", "\"../" + name + "\"");
  }
  ASSERT_EQ(std::system(("mkdir \"" + sub + "\"").c_str()), 0);
  WriteFile(sub + "/m.toml", m);
  RunSetup setup;
  setup.cwd = elsewhere.path();
  // Paths on the command line go by the working folder, so deps/new.d lands in `elsewhere`, while
  // the output named in the manifest lands beside the manifest.
  const Ran r = Q({"build", dir / "my mod/m.toml", "--depfile", "deps/new.d"}, setup);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(sub + "/out/new.bin"));
  // In a make rule a blank separates names, so the one in the folder's name has to be written with
  // a backslash. The ../ parts stay as the manifest gives them.
  const std::string in = dir.path() + "/my\\ mod/";
  EXPECT_EQ(ReadFile(elsewhere / "deps/new.d"),
            in + "out/new.bin: \\\n  " + in + "m.toml \\\n  " + in + "../base.bin \\\n  " + in +
                "../alpha.txt \\\n  " + in + "../beta.txt \\\n  " + in + "../gamma.txt\n");
}

TEST_F(Build, ThePatchOfTheBuildGivesTheNewImageFromTheBase) {
  GrowBeta();
  for (const std::string name : {"out/new.bps", "out/new.ips"}) {
    const Ran r = BuildWith(Manifest("patch = \"" + name + "\"\n"), {"--no-cache"});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    const std::string image = ReadFile(At("out/new.bin"));
    // Applies the patch to the base in memory, so the patch alone, with nothing from the build's
    // other output, must give the image. The same call serves both formats.
    EXPECT_EQ(ToString(vokt::patch_core::Apply(ToBytes(base), ToBytes(ReadFile(At(name))))), image)
        << name;
    EXPECT_NE(r.out.find("; the patch \"" + name + "\" ("), std::string::npos) << r.out;
  }
  const Ran bad = BuildWith(Manifest("patch = \"out/new.txt\"\n"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 3: the patch \"out/new.txt\" must end in .bps or .ips"),
            std::string::npos)
      << bad.err;
}

TEST_F(Build, OneThreadOrFourMakeTheSameImage) {
  GrowBeta();
  const Ran one = BuildWith(Manifest(), {"-j", "1", "--no-cache"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string image = ReadFile(At("out/new.bin"));
  const Ran four = BuildWith(Manifest(), {"-j", "4", "--no-cache"});
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(ReadFile(At("out/new.bin")), image);
  // The printed report must match as well, so nothing in it may depend on the number of threads or
  // on which stream is finished first.
  EXPECT_EQ(four.out, one.out);
}

}  // namespace
}  // namespace quorvane::test

namespace quorvane::test {
namespace {

// The README's worked example: its manifest, run on the shipped sample with
// its edit, prints what the README shows and writes the depfile it shows.
TEST_F(QuorvaneTest, TheReadmeExampleOfBuildIsWhatItDoes) {
  const std::string readme = ReadFile(std::string(VOKT_SAMPLES_DIR) + "/../README.md");
  const std::size_t section = readme.find("### A whole translation: quorvane build");
  ASSERT_NE(section, std::string::npos);
  // Cuts out the text between two markers, searching from the start of the section so that like
  // text earlier in the README is passed over. It uses EXPECT because a failing ASSERT returns
  // without a value, which a lambda that returns a string cannot do.
  auto between = [&](const std::string& from, const std::string& to) {
    const std::size_t a = readme.find(from, section);
    const std::size_t b = readme.find(to, a);
    EXPECT_NE(a, std::string::npos) << from;
    EXPECT_NE(b, std::string::npos) << to;
    return readme.substr(a + from.size(), b - a - from.size());
  };
  const std::string manifest = between("$ cat marrowfen.toml\n", "$ quorvane build");
  // The whole command line with its newline is the start marker, so the report begins with the
  // first line of output.
  const std::string report = between(
      "$ quorvane build marrowfen.toml --depfile build/marrowfen-t.d\n", "$ quorvane patch");
  const std::string depfile = between("$ cat build/marrowfen-t.d\n", "```");

  PutSample("marrowfen.bin");
  std::string script = SampleScript();
  const std::string from = "the brass token";
  // Lengthens the script after every match. The search goes on behind the matched words, and the
  // inserted text does not contain them, so the loop ends.
  for (std::size_t at = 0; (at = script.find(from, at)) != std::string::npos; at += from.size()) {
    script.insert(at + from.size(), " from the chapel of the drowned saint");
  }
  WriteFile(At("script-new.txt"), script);
  WriteFile(At("marrowfen.toml"), manifest);
  const Ran r = Q({"build", "marrowfen.toml", "--depfile", "build/marrowfen-t.d"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared whole, so any change to the report's wording or layout needs the README changed with
  // it.
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(ReadFile(At("build/marrowfen-t.d")), depfile);
  const std::string image = ReadFile(At("build/marrowfen-t.bin"));
  EXPECT_EQ(UnpackAt(image, 0x5000).plain, script);
  // The pointer holds 0x5000, low byte first. The length 2 is given because the text starts with a
  // zero byte, at which a plain C string would end.
  EXPECT_EQ(image.substr(0x100, 2), std::string("\x00\x50", 2));
  const std::string patch = ReadFile(At("build/marrowfen-t.bps"));
  EXPECT_EQ(ToString(vokt::patch_core::Apply(ToBytes(SampleImage()), ToBytes(patch))), image);
}

}  // namespace
}  // namespace quorvane::test
