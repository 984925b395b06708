// quorvane scan: the streams of the sample and of images with streams laid
// in, the same list whatever -j is, the unpacked files of --extract, the map,
// and images that cannot be read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "support/scan_images.h"

namespace quorvane::test {
namespace {

using Scan = QuorvaneTest;

// Writes an offset as the scan table, the map and, less its "0x", the names of extracted files
// show it: upper-case digits, zero-filled to at least four. 1003 gives "0x03EB", 60000 gives
// "0xEA60"; a larger offset simply takes more digits.
std::string Hex(std::size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%04zX", offset);
  return buf;
}

std::string AsString(const vokt::test::Bytes& b) { return std::string(b.begin(), b.end()); }

// The expected row is built from what UnpackAt reads at the same offset, so the packed and
// unpacked sizes are checked against a separate unpacking and not against fixed numbers.
TEST_F(Scan, FindsTheSampleScriptAsTheClassicPackerWroteIt) {
  PutSample("marrowfen.bin");
  const Unpacked script = UnpackAt(SampleImage(), kSampleOffset);
  const Ran r = Q({"scan", "marrowfen.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  char row[160];
  // The widths and the two-space gaps must agree with the program's table to the character, since
  // the whole output is compared at once below.
  std::snprintf(row, sizeof row, "  %10s  %8zu  %8zu  %6.2f  %-8s  %s\n", "0x2000", script.consumed,
                script.plain.size(),
                static_cast<double>(script.plain.size()) / static_cast<double>(script.consumed),
                "classic", "high");
  EXPECT_EQ(r.out, "\"marrowfen.bin\": " + std::to_string(SampleImage().size()) +
                       " bytes, 1 stream\n"
                       "      offset    packed  unpacked   ratio  repacks   confidence\n" +
                       std::string(row));
}

// The laid streams as the JSON list must show them, at a minimum size: a
// classic stream the image's end cuts well inside its bit stream as cut short
// with the bytes there are, one cut in its literal area not at all.
nlohmann::json Expected(const vokt::test::TestImage& image, std::size_t minSize) {
  nlohmann::json list = nlohmann::json::array();
  for (const vokt::test::LaidStream& s : image.laid) {
    // The size filter comes before the cut-short case, so a cut stream below the minimum is not
    // expected either.
    if (s.unpackedSize < minSize) continue;
    if (!s.whole) {
      const std::size_t there = image.bytes.size() - s.offset;
      // Bytes 2 and 3 of the stream form a big-endian number, and the bit stream is taken to start
      // 2 past it. With bytes 01 20 that is 288, so bitsAt is 290, and the cut stream is expected
      // only when more than 490 of its bytes are in the image.
      const std::size_t bitsAt =
          4 + (std::size_t{image.bytes[s.offset + 2]} << 8 | image.bytes[s.offset + 3]) - 2;
      // Only greedy streams can be expected as cut short; a cut stream of another mode, or one
      // with 200 bytes or fewer past bitsAt, must be absent from the list. The packed size is then
      // the count of bytes left in the image, not the stream's full size.
      if (s.mode == vokt::PackMode::Greedy && there > bitsAt + 200) {
        list.push_back({{"offset", s.offset},
                        {"packed_size", there},
                        {"unpacked_size", s.unpackedSize},
                        {"cut_short", true}});
      }
      continue;
    }
    list.push_back(
        {{"offset", s.offset}, {"packed_size", s.packedSize}, {"unpacked_size", s.unpackedSize}});
  }
  return list;
}

// Reduces the program's list to the keys that Expected writes, so that the two arrays can be
// compared whole, order included. It also demands high confidence of each stream, so it does not
// suit images with nested streams or those of another packer, whose confidence may be lower.
nlohmann::json Found(const nlohmann::json& image) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : image["streams"]) {
    list.push_back({{"offset", s["offset"]},
                    {"packed_size", s["packed_size"]},
                    {"unpacked_size", s["unpacked_size"]}});
    if (s.contains("cut_short")) list.back()["cut_short"] = s["cut_short"];
    // The greedy and the smallest packer's streams both re-pack exactly.
    EXPECT_EQ(s["confidence"], "high") << s.dump();
  }
  return list;
}

TEST_F(Scan, FindsEveryLaidStreamWithTheSameListWhateverTheThreadCount) {
  const vokt::test::TestImage code =
      vokt::test::MakeImage(vokt::test::Background::MachineCode, 400000, 3);
  // This image ends in a cut stream, which takes Expected through its branch for streams that are
  // not whole.
  const vokt::test::TestImage text = vokt::test::MakeImage(vokt::test::Background::Text, 300000, 4,
                                                           vokt::test::ImageEnd::StreamCutShort);
  WriteFile(At("code.bin"), AsString(code.bytes));
  WriteFile(At("text.bin"), AsString(text.bytes));
  std::string first;
  for (const char* jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(jobs);
    const Ran r = Q({"scan", "code.bin", "text.bin", "--json", "-j", jobs});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The run with one thread sets the reference; the runs with 3 and 8 must then give the same
    // bytes, not just the same streams. The reference is used again after the loop as the default
    // list.
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["images"].size(), 2u);
    EXPECT_EQ(j["images"][0]["image"], "code.bin");
    EXPECT_EQ(j["images"][0]["length"], code.bytes.size());
    // No --min-size is given here, so the 32 also pins the program's default minimum.
    EXPECT_EQ(Found(j["images"][0]), Expected(code, 32));
    EXPECT_EQ(Found(j["images"][1]), Expected(text, 32));
  }
  const Ran small = Q({"scan", "code.bin", "--json", "--min-size", "8"});
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(Found(nlohmann::json::parse(small.out)["images"][0]), Expected(code, 8));
  // The smallest minimum lists every stream the default lists, and more.
  const Ran all = Q({"scan", "code.bin", "--json", "--min-size", "1"});
  ASSERT_EQ(all.status, 0) << all.err;
  const nlohmann::json every = nlohmann::json::parse(all.out)["images"][0]["streams"];
  const nlohmann::json listed = nlohmann::json::parse(first);
  // Whole JSON objects are looked up, so a stream must keep every field unchanged, not only its
  // offset, when the minimum drops to 1.
  for (const auto& s : listed["images"][0]["streams"]) {
    EXPECT_NE(std::find(every.begin(), every.end(), s), every.end()) << s.dump();
  }
}

// MakeNest gives one stream that carries another at innerAt. The outer one is copied over random
// bytes at 20011 (0x4E2B), so the inner one is expected at 20011 + innerAt, while "inside" must
// hold the outer stream's offset in the image.
TEST_F(Scan, AStreamInsideAnotherStreamsLiteralBytesIsListedAsNested) {
  vokt::test::Bytes image = vokt::test::RandomBytes(90000, 5);
  const vokt::test::Nest n = vokt::test::MakeNest(3);
  const std::size_t at = 20011;
  std::copy(n.outer.begin(), n.outer.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  WriteFile(At("nest.bin"), AsString(image));
  const Ran r = Q({"scan", "nest.bin", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json streams = nlohmann::json::parse(r.out)["images"][0]["streams"];
  ASSERT_EQ(streams.size(), 2u) << r.out;
  EXPECT_EQ(streams[0]["offset"], at);
  EXPECT_EQ(streams[0]["confidence"], "medium");
  EXPECT_FALSE(streams[0].contains("inside"));
  EXPECT_EQ(streams[1]["offset"], at + n.innerAt);
  EXPECT_EQ(streams[1]["confidence"], "high");
  EXPECT_EQ(streams[1]["inside"], at);
  const Ran table = Q({"scan", "nest.bin"});
  ASSERT_EQ(table.status, 0) << table.err;
  // The match runs from the repacks column to the line's end, so the note must close the row of a
  // high-confidence stream and name the outer offset in the table's hex form.
  EXPECT_NE(table.out.find("classic   high  inside the literal bytes of " + Hex(at) + "\n"),
            std::string::npos)
      << table.out;
}

// A dump that ends inside a classic stream's bit stream: the stream is listed
// as cut short, in the table and in --json, and --extract unpacks the whole
// one before it only.
TEST_F(Scan, AStreamTheImageEndCutsShortIsListedButNotUnpacked) {
  vokt::test::Bytes image = vokt::test::RandomBytes(60000, 8);
  const vokt::test::Bytes whole =
      vokt::test::Packed(vokt::test::Payload(3000, 2), vokt::PackMode::Greedy);
  const vokt::test::Bytes cut =
      vokt::test::Packed(vokt::test::Payload(20000, 4), vokt::PackMode::Greedy);
  const std::size_t wholeAt = 1003;
  std::copy(whole.begin(), whole.end(), image.begin() + static_cast<std::ptrdiff_t>(wholeAt));
  // Taken before the insert, while the size is still 60000: the cut stream is appended, so this
  // old end is its offset.
  const std::size_t cutAt = image.size();
  // Dropping the last 100 bytes makes the image end within the stream. These kept bytes are also
  // what packed_size must report.
  const std::size_t kept = cut.size() - 100;
  image.insert(image.end(), cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(kept));
  WriteFile(At("dump.bin"), AsString(image));

  const Ran r = Q({"scan", "dump.bin", "--json", "--extract", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json streams = nlohmann::json::parse(r.out)["images"][0]["streams"];
  ASSERT_EQ(streams.size(), 2u) << r.out;
  EXPECT_EQ(streams[0]["offset"], wholeAt);
  EXPECT_FALSE(streams[0].contains("cut_short"));
  // The name is the image's stem, the offset's hex digits and the image's extension: 1003 is
  // 0x03EB, hence dump.03EB.bin.
  EXPECT_EQ(streams[0]["extracted"], "out/dump.03EB.bin");
  EXPECT_EQ(streams[1]["offset"], cutAt);
  EXPECT_EQ(streams[1]["cut_short"], true);
  // Only a lower bound is asked for: 100 bytes are gone, but the scan promises no more than a
  // least number of missing ones.
  EXPECT_GE(streams[1]["missing_at_least"].get<std::size_t>(), 1u);
  EXPECT_EQ(streams[1]["packed_size"], kept);
  EXPECT_FALSE(streams[1].contains("extracted"));
  EXPECT_EQ(ListDir(At("out")).size(), 1u);

  const Ran table = Q({"scan", "dump.bin"});
  ASSERT_EQ(table.status, 0) << table.err;
  // The search for the note starts at the cut stream's own offset, so the same words in an earlier
  // row could not satisfy it.
  const std::size_t row = table.out.find(Hex(cutAt));
  ASSERT_NE(row, std::string::npos) << table.out;
  EXPECT_NE(table.out.find("cut short: the image ends 1+ byte too soon (not unpacked)\n", row),
            std::string::npos)
      << table.out;
}

// Each extracted file is compared with UnpackAt at the offset the JSON gives, which ties the list,
// the file name and the contents together. The names are kept because the later runs alter and
// look for the first of them.
TEST_F(Scan, ExtractUnpacksEveryStreamAndOverwritesNothingWithoutForce) {
  const vokt::test::TestImage image =
      vokt::test::MakeImage(vokt::test::Background::Random, 250000, 9);
  WriteFile(At("game.rom"), AsString(image.bytes));
  const Ran r = Q({"scan", "game.rom", "--extract", "out", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json streams = nlohmann::json::parse(r.out)["images"][0]["streams"];
  ASSERT_EQ(streams.size(), Expected(image, 32).size());
  std::vector<std::string> names;
  for (const auto& s : streams) {
    const std::size_t offset = s["offset"];
    const std::string name = "game." + Hex(offset).substr(2) + ".rom";
    EXPECT_EQ(s["extracted"], "out/" + name);
    EXPECT_EQ(ReadFile(At("out/" + name)), UnpackAt(AsString(image.bytes), offset).plain) << name;
    names.push_back(name);
  }
  // As many files as streams: nothing else may be left in the folder, and no two streams may share
  // a name.
  EXPECT_EQ(ListDir(At("out")).size(), names.size());

  // Again: the files are there, so nothing is written and the run fails.
  WriteFile(At("out/" + names[0]), "changed");
  // The first file now holds "changed", which no unpacking gives, so a run that wrote over it
  // would show. Without that marker a rewrite with the same bytes would pass unnoticed.
  const Ran again = Q({"scan", "game.rom", "--extract", "out"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(names[0]), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(At("out/" + names[0])), "changed");
  const Ran forced = Q({"scan", "game.rom", "--extract", "out", "-f"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(At("out/" + names[0])),
            UnpackAt(AsString(image.bytes), streams[0]["offset"]).plain);
}

// Two images called DATA.BIN would clash in one folder when their streams share an offset, so each
// image's files are expected under the name of its own parent folder, as in out/disc1 and
// out/disc2.
TEST_F(Scan, ImagesOfTheSameNameAreExtractedSideBySide) {
  const vokt::test::TestImage one =
      vokt::test::MakeImage(vokt::test::Background::Random, 220000, 31);
  const vokt::test::TestImage two =
      vokt::test::MakeImage(vokt::test::Background::Random, 230000, 32);
  std::filesystem::create_directories(At("disc1"));
  std::filesystem::create_directories(At("disc2"));
  WriteFile(At("disc1/DATA.BIN"), AsString(one.bytes));
  WriteFile(At("disc2/DATA.BIN"), AsString(two.bytes));
  // The order matters: the pass without -f needs an output folder that is still empty, and the
  // pass with it then writes over the files of the first.
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    std::vector<std::string> args = {"scan", "disc1/DATA.BIN", "disc2/DATA.BIN", "--extract",
                                     "out",  "--json"};
    if (force) args.push_back("-f");
    const Ran r = Q(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out)["images"];
    ASSERT_EQ(j.size(), 2u);
    std::size_t files = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const vokt::test::TestImage& image = k == 0 ? one : two;
      const std::string folder = k == 0 ? "disc1" : "disc2";
      ASSERT_EQ(j[k]["streams"].size(), Expected(image, 32).size());
      for (const auto& s : j[k]["streams"]) {
        const std::size_t offset = s["offset"];
        const std::string name = "out/" + folder + "/DATA." + Hex(offset).substr(2) + ".BIN";
        EXPECT_EQ(s["extracted"], name);
        EXPECT_EQ(ReadFile(At(name)), UnpackAt(AsString(image.bytes), offset).plain) << name;
        ++files;
      }
    }
    // The sum over both folders must equal the streams checked, so neither may hold a stray file.
    EXPECT_EQ(ListDir(At("out/disc1")).size() + ListDir(At("out/disc2")).size(), files);
  }
  // The same image twice: the second would write the first's files again,
  // which no run does, -f or not; both lists are still shown.
  const Ran twice = Q({"scan", "disc1/DATA.BIN", "disc1/DATA.BIN", "--extract", "again", "-f"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("scanned before in this run"), std::string::npos) << twice.err;
  const std::string header = "\"disc1/DATA.BIN\": " + std::to_string(one.bytes.size()) + " bytes";
  // The first and the last place of the header differ only when it is printed at least twice, once
  // for each mention of the image.
  EXPECT_NE(twice.out.find(header), twice.out.rfind(header)) << twice.out;
}

TEST_F(Scan, ConfidenceLeavesOutTheLessSureFindsAndSortsByIt) {
  // A low find (a short stream of another packer), then a medium one holding
  // a high one in its literal bytes.
  vokt::test::Bytes image = vokt::test::RandomBytes(60000, 8);
  // At 1000 (0x03E8) lies the low find and at 9000 (0x2328) the medium one, which gives the
  // offsets expected below.
  const vokt::test::Bytes low = vokt::test::PackedByAnotherPacker(
      vokt::test::Ascii("abcabcabcabcabcabcabcabcabcabcabcabcabcabc"), 3);
  std::copy(low.begin(), low.end(), image.begin() + 1000);
  const vokt::test::Nest n = vokt::test::MakeNest(2);
  std::copy(n.outer.begin(), n.outer.end(), image.begin() + 9000);
  WriteFile(At("three.bin"), AsString(image));
  // Turns a scan into one string such as "0x03E8 low, 0x2328 medium, ", so a single comparison
  // checks which streams are listed, their confidence and their order. The minimum size of 1 keeps
  // the short low stream from being dropped for its size.
  const auto listed = [this](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"scan", "three.bin", "--json", "--min-size", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string list;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    for (const auto& s : j["images"][0]["streams"]) {
      list += Hex(s["offset"]) + " " + std::string(s["confidence"]) + ", ";
    }
    return list;
  };
  const std::string inner = Hex(9000 + n.innerAt);
  EXPECT_EQ(listed({}), "0x03E8 low, 0x2328 medium, " + inner + " high, ");
  // Asking for "low" must change nothing: it is the floor that holds when the option is not given.
  EXPECT_EQ(listed({"--confidence", "low"}), listed({}));
  EXPECT_EQ(listed({"--confidence", "medium"}), "0x2328 medium, " + inner + " high, ");
  EXPECT_EQ(listed({"--confidence", "high"}), inner + " high, ");
  // Sorting by confidence puts the surest first, here the exact reverse of the order by offset.
  EXPECT_EQ(listed({"--sort", "confidence"}), inner + " high, 0x2328 medium, 0x03E8 low, ");
  EXPECT_EQ(listed({"--sort", "offset", "--confidence", "medium"}),
            listed({"--confidence", "medium"}));
  // An unknown value is a usage error: status 2 and nothing on standard output, unlike the 1 of a
  // scan that fails on a file.
  for (const char* bad : {"--confidence=sure", "--sort=size"}) {
    const Ran r = Q({"scan", "three.bin", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "");
  }
}

// The names are UTF-8 bytes beyond ASCII, for the image and for the folder, which also ends in a
// slash. A hex escape in C++ takes in each hex digit that follows it, so these literals work
// because "n" and "." are not hex digits; take care when changing the letter after an escape.
TEST_F(Scan, ExtractTakesNamesAsTyped) {
  PutSample("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin");
  const Ran r =
      Q({"scan", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin", "--extract", "f\xC3\xBCnde/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(At("f\xC3\xBCnde/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.2000.bin")),
            UnpackAt(SampleImage(), kSampleOffset).plain);
}

TEST_F(Scan, MapDrawsEveryStreamOfEveryImage) {
  PutSample("marrowfen.bin");
  const vokt::test::TestImage image =
      vokt::test::MakeImage(vokt::test::Background::Zeros, 300000, 2);
  // The "&" in the name must be escaped in the SVG, while the file itself keeps it as typed.
  WriteFile(At("zeros & more.bin"), AsString(image.bytes));
  const Ran r = Q({"scan", "marrowfen.bin", "zeros & more.bin", "--map", "map.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("map written to \"map.svg\""), std::string::npos);
  const std::string svg = ReadFile(At("map.svg"));
  // Searching backwards from position 0 can match only at the very start, so this asks that the
  // text begin with the XML declaration.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_NE(svg.find("zeros &amp; more.bin"),
            std::string::npos);  // names escaped (a name on Windows cannot hold < or >)
  std::size_t rects = 0;
  // Counts the marks: the condition moves to the next match and the step goes one character past
  // it, without which the same match would be found forever.
  for (std::size_t at = 0; (at = svg.find("class=\"stream\"", at)) != std::string::npos; ++at)
    ++rects;
  // One mark for the sample's single stream, and the rest for those laid in the second image.
  EXPECT_EQ(rects, 1 + Expected(image, 32).size());
  // The tooltip gives the offset in hex and in KiB, 0x2000 being 8192 bytes or 8.0 KiB, then the
  // packed size.
  EXPECT_NE(svg.find("<title>0x2000 (8.0 KiB): " +
                     std::to_string(UnpackAt(SampleImage(), kSampleOffset).consumed) + " bytes"),
            std::string::npos);
  for (const auto& s : Expected(image, 32)) {
    EXPECT_NE(svg.find("<title>" + Hex(s["offset"]) + " ("), std::string::npos) << s.dump();
  }
  // Not again without -f.
  const Ran again = Q({"scan", "marrowfen.bin", "--map", "map.svg"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(ReadFile(At("map.svg")), svg);
}

// A full scan gives the list, and each range must then return exactly its members whose offset
// lies in the range. A stream belongs to a range by where it starts, even when its bytes run past
// the end.
TEST_F(Scan, RangeListsAndMapsExactlyTheStreamsThatStartInIt) {
  const vokt::test::TestImage image =
      vokt::test::MakeImage(vokt::test::Background::Zeros, 300000, 2);
  WriteFile(At("img.bin"), AsString(image.bytes));
  const Ran whole = Q({"scan", "img.bin", "--json"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const nlohmann::json every = nlohmann::json::parse(whole.out)["images"][0]["streams"];
  // Offsets 1 and 3 of the list serve as bounds, so there must be a stream before them, one
  // between them and the last one itself.
  ASSERT_GE(every.size(), 4u);
  const std::size_t a = every[1]["offset"], b = every[3]["offset"];
  const struct {
    std::size_t start, end;
  } cases[] = {
      {a, b},                                             // the first in, the last out
      {a + 1, b + 1},                                     // the first out, the last in
      {a, a + 1},                                         // one byte: one stream
      {0, a},         {b, image.bytes.size() + 0x10000},  // past the end: to the end
  };
  for (const auto& c : cases) {
    const std::string range = Hex(c.start) + "-" + Hex(c.end);
    SCOPED_TRACE(range);
    nlohmann::json expected = nlohmann::json::array();
    for (const auto& s : every) {
      // The start counts and the end does not: from a to b takes in the stream at a and leaves out
      // the one at b, and moving both bounds by one byte turns that round.
      if (s["offset"] >= c.start && s["offset"] < c.end) expected.push_back(s);
    }
    const Ran r = Q({"scan", "img.bin", "--json", "--range", range});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json listed = nlohmann::json::parse(r.out)["images"][0];
    EXPECT_EQ(listed["streams"], expected);
    EXPECT_EQ(listed["range"]["start"], c.start);
    // An end past the image is reported as the image's length, so the case that adds 0x10000 must
    // come back cut to the size.
    EXPECT_EQ(listed["range"]["end"], std::min(c.end, image.bytes.size()));

    // Each case writes the same m.svg, so -f is needed from the second one on.
    const Ran map = Q({"scan", "img.bin", "--range", range, "--map", "m.svg", "-f"});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_NE(map.out.find("bytes, from " + Hex(c.start) + " to "), std::string::npos) << map.out;
    const std::string svg = ReadFile(At("m.svg"));
    std::size_t rects = 0;
    for (std::size_t at = 0; (at = svg.find("class=\"stream\"", at)) != std::string::npos; ++at)
      ++rects;
    EXPECT_EQ(rects, expected.size());
    // The strip's axis starts at the range's start.
    EXPECT_NE(svg.find("class=\"axis\" >" + Hex(c.start) + "<"), std::string::npos);
  }
  // In turn: no dash, an end before the start, an empty range and a start that is not a number.
  // Each is refused with status 2, and the message repeats the range as typed.
  for (const char* bad : {"2000", "2000-1000", "2000-2000", "x-2000"}) {
    const Ran r = Q({"scan", "img.bin", "--range", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--range \"" + std::string(bad) + "\""), std::string::npos) << r.err;
  }
  // The range is well formed but starts at the image's length, one past its last byte, so the run
  // fails with 1 and not 2. Its end has no "0x": both ways of writing a bound are taken.
  const Ran past = Q({"scan", "img.bin", "--range", Hex(image.bytes.size()) + "-FFFFFFFF"});
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.err.find("starts at or past the end of \"img.bin\""), std::string::npos)
      << past.err;
}

// The missing image comes first on purpose of the check: the two after it must still be listed, in
// the order given, and the failure must show in the status and on standard error only.
TEST_F(Scan, AnImageThatCannotBeReadStopsNoneOfTheOthers) {
  PutSample("marrowfen.bin");
  WriteFile(At("empty.bin"), "");
  const Ran r = Q({"scan", "missing.bin", "empty.bin", "marrowfen.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\"missing.bin\""), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("missing.bin"), std::string::npos);
  // Matching at position 0 means nothing may be printed before the empty image's line, which
  // counts as read and has no streams.
  EXPECT_EQ(r.out.rfind("\"empty.bin\": 0 bytes, no streams\n\"marrowfen.bin\": ", 0), 0u) << r.out;
  // No image at all, sizes on either side of what --min-size takes, and zero threads: each is
  // refused before any listing is printed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"scan"},
                                               {"scan", "marrowfen.bin", "--min-size", "0"},
                                               {"scan", "marrowfen.bin", "--min-size", "65536"},
                                               {"scan", "marrowfen.bin", "-j", "0"}}) {
    const Ran bad = Q(args);
    EXPECT_EQ(bad.status, 2) << args.back();
    EXPECT_EQ(bad.out, "");
  }
}

}  // namespace
}  // namespace quorvane::test
