// The pieces under quorvane build, on their own: the pointer formats, the
// placement of streams, the manifest's reading and checks against an image
// in memory, and the verification of a built image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvane/build_image.h"
#include "quorvane/manifest.h"
#include "quorvane/pack_cache.h"
#include "quorvane/placement.h"
#include "engine/pointer_format.h"
#include "quorvane/toml_ascii.h"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using vokt::FindPointerFormat;
using vokt::PointerFormat;

// A row runs from offset to mapped address to bytes, then decodes the bytes back to that address,
// not to the offset. For lorom24 with base 0x800000, offset 0x12345 is bank 2 with 0x2345 left
// over: 0x8000 + 0x2345 = 0xA345, and the base raises the bank to 0x82, so 0x82A345 is stored low
// byte first as 45 A3 82. hirom24 adds 0xC00000 instead, giving 0xC12345.
TEST(PointerFormats, EncodeTheMappedAddressInTheirWidthAndOrder) {
  const struct {
    const char* format;
    std::uint64_t offset, base;
    Bytes bytes;
  } cases[] = {
      {"le16", 0x1234, 0, {0x34, 0x12}},
      {"be16", 0x1234, 0, {0x12, 0x34}},
      {"le24", 0x123456, 0, {0x56, 0x34, 0x12}},
      {"be24", 0x123456, 0, {0x12, 0x34, 0x56}},
      {"le32", 0x2000, 0x08000000, {0x00, 0x20, 0x00, 0x08}},
      {"be32", 0x2000, 0x08000000, {0x08, 0x00, 0x20, 0x00}},
      // LoROM: 32 KiB banks at 0x8000 of each bank.
      {"lorom24", 0x0000, 0, {0x00, 0x80, 0x00}},
      {"lorom24", 0x7FFF, 0, {0xFF, 0xFF, 0x00}},
      {"lorom24", 0x8000, 0, {0x00, 0x80, 0x01}},
      {"lorom24", 0x12345, 0x800000, {0x45, 0xA3, 0x82}},
      {"hirom24", 0x12345, 0, {0x45, 0x23, 0xC1}},
      {"hirom24", 0x3FFFFF, 0, {0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    const PointerFormat* f = FindPointerFormat(c.format);
    ASSERT_NE(f, nullptr) << c.format;
    const std::optional<std::uint64_t> address = PointerAddress(*f, c.offset, c.base);
    ASSERT_TRUE(address) << c.format << " " << c.offset;
    // Sized by the format's own width, so a wrong width makes the vectors unequal even where the
    // leading bytes agree.
    Bytes out(f->width);
    EncodePointer(*f, *address, out.data());
    EXPECT_EQ(out, c.bytes) << c.format << " " << c.offset;
    EXPECT_EQ(DecodePointer(*f, c.bytes.data()), *address) << c.format;
  }
}

// The rows step just past what a format can hold, by the offset alone or by offset and base
// together. be16 gets 0xFFFF + 1 = 0x10000; lorom24 gets bank 0x800000 / 0x8000 = 0x100, or bank 1
// on top of base bank 0xFF; hirom24 gets 0x400000 + 0xC00000 = 0x1000000. The result must be empty
// rather than a wrapped address.
TEST(PointerFormats, RefuseAddressesTheyCannotHold) {
  const struct {
    const char* format;
    std::uint64_t offset, base;
  } cases[] = {
      {"le16", 0x10000, 0},         {"be16", 0xFFFF, 1},      {"le24", 0x1000000, 0},
      {"le32", 0x2000, 0xFFFFF000}, {"lorom24", 0x800000, 0}, {"lorom24", 0x8000, 0xFF0000},
      {"hirom24", 0x400000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(PointerAddress(*FindPointerFormat(c.format), c.offset, c.base))
        << c.format << " " << c.offset << " + " << c.base;
  }
  // Lookup is by exact, case-sensitive name, and an unknown name gives null, so a caller has to
  // test the result before using it.
  EXPECT_EQ(FindPointerFormat("le33"), nullptr);
  EXPECT_EQ(FindPointerFormat("LE16"), nullptr);
}

TEST(Placement, FittingStreamsStayAndTheRestGoLargestFirstIntoTheBestFit) {
  // Accepts any item at any offset, which leaves size, order and alignment as the sole things that
  // decide these cases.
  const auto anywhere = [](std::size_t, std::uint64_t) { return true; };
  const struct {
    const char* what;
    // Read by position: offset, room, bytes that decoding reads, stream size and, where given,
    // alignment. The first case stays in a room of 50 with a stream of 51 because decoding reads
    // just 50.
    std::vector<PlacementItem> items;
    // Ranges are half open: 0x1000 to 0x1064 holds 100 bytes. In the reuse pair the first stream
    // fills that range exactly, so the 60-byte one can go nowhere but the 64-byte room left at
    // 0x100. In the last case 0x1001 rounds up to 0x1010, and 0x1010 + 60 = 0x104C passes the end
    // at 0x1041, though 0x1001 + 60 = 0x103D would not.
    std::vector<ByteRange> free;
    bool reuse;
    // Parallel to items, in their given order and not in the order of placement; an empty value
    // means the stream found no place.
    std::vector<std::optional<std::uint64_t>> at;
  } cases[] = {
      {"fits its room (decoding reads one byte less than the stream)",
       {{0x100, 50, 50, 51}},
       {},
       false,
       {0x100}},
      {"one over its room, nowhere to go", {{0x100, 50, 51, 51}}, {}, false, {std::nullopt}},
      {"best fit: the smaller range that holds it",
       {{0x100, 10, 60, 60}},
       {{0x1000, 0x1100}, {0x2000, 0x2040}},
       false,
       {0x2000}},
      {"largest first: the large one gets the only range that holds it",
       {{0x100, 10, 30, 30}, {0x200, 10, 90, 90}},
       {{0x1000, 0x1064}, {0x2000, 0x2020}},
       false,
       {0x2000, 0x1000}},
      {"the rest of a range stays free for the next",
       {{0x100, 10, 40, 40}, {0x200, 10, 40, 40}},
       {{0x1000, 0x1050}},
       false,
       {0x1000, 0x1028}},
      {"equal sizes keep the manifest's order, equal ranges the lower address",
       {{0x100, 10, 40, 40}, {0x200, 10, 40, 40}},
       {{0x2000, 0x2028}, {0x1000, 0x1028}},
       false,
       {0x1000, 0x2000}},
      {"a room left behind takes another stream only when reused",
       {{0x100, 64, 100, 100}, {0x200, 10, 60, 60}},
       {{0x1000, 0x1064}},
       false,
       {0x1000, std::nullopt}},
      {"...and with reuse it does",
       {{0x100, 64, 100, 100}, {0x200, 10, 60, 60}},
       {{0x1000, 0x1064}},
       true,
       {0x1000, 0x100}},
      {"aligned: at the range's first multiple, the padding free for a smaller one",
       {{0x100, 10, 60, 60, 16}, {0x200, 5, 8, 8}},
       {{0x1001, 0x1100}},
       false,
       {0x1010, 0x1001}},
      {"aligned, it runs past a range that holds it unaligned",
       {{0x100, 10, 60, 60, 16}},
       {{0x1001, 0x1041}},
       false,
       {std::nullopt}},
  };
  for (const auto& c : cases) {
    const PlacementResult r = PlaceStreams(c.items, c.free, c.reuse, anywhere);
    EXPECT_EQ(r.at, c.at) << c.what;
  }
}

TEST(Placement, OnlyPlacesWherePointersReachAndReportsWhatIsLeft) {
  // Item 0's pointers reach only below 0x10000: the larger range is above.
  const std::vector<PlacementItem> items{{0x100, 10, 40, 40}};
  const PlacementResult r =
      PlaceStreams(items, {{0x20000, 0x21000}, {0x8000, 0x8030}}, false,
                   [](std::size_t, std::uint64_t at) { return at < 0x10000; });
  EXPECT_EQ(r.at[0], std::optional<std::uint64_t>(0x8000));
  ASSERT_EQ(r.left.size(), 2u);
  // The 40 bytes placed at 0x8000 end at 0x8028, so 8 of the range's 48 remain. The leftovers come
  // back by ascending address, although the higher range was passed in first.
  EXPECT_EQ(r.left[0].start, 0x8028u);
  EXPECT_EQ(r.left[0].end, 0x8030u);
  EXPECT_EQ(r.left[1].start, 0x20000u);
}

TEST(Manifest, ReadsEveryKeyWithPathsBesideTheManifest) {
  std::vector<Problem> problems;
  const Manifest m = ParseManifest(
      "# a comment\n"
      "base = \"game.bin\"\noutput = 'out/new.bin'\nmode = \"smallest\"\nfill = 0\n"
      "reuse_rooms = true\n"
      "[[free]]\nstart = 0x100\nend = 512\nfill = 0xEE\n"
      "[[stream]]\nname = \"intro\"\noffset = 0x2000\ninput = \"/abs/intro.txt\"\nroom = 0x800\n"
      "mode = \"greedy\"\n"
      "pointers = [ { at = 0x10, format = \"lorom24\", base = 0x800000, check = false } ]\n"
      "[[stream]]\noffset = 0x3000\ninput = \"text/b.txt\"\n",
      "mods/m.toml", problems);
  // The message indexes problems[0], which is sound because gtest evaluates what is streamed only
  // when the expectation fails, that is, when the list is not empty.
  EXPECT_TRUE(problems.empty()) << problems[0].text;
  // Relative paths get the manifest's folder, mods/, in front; the absolute input of the first
  // stream below must come through unchanged.
  EXPECT_EQ(m.base, "mods/game.bin");
  EXPECT_EQ(m.output, "mods/out/new.bin");
  EXPECT_EQ(m.mode, ModeChoice::Smallest);
  EXPECT_EQ(m.fill, 0);
  EXPECT_TRUE(m.reuse_rooms);
  ASSERT_EQ(m.free.size(), 1u);
  EXPECT_EQ(m.free[0].start, 0x100u);
  EXPECT_EQ(m.free[0].end, 512u);
  EXPECT_EQ(m.free[0].fill, std::optional<std::uint8_t>(0xEE));
  ASSERT_EQ(m.streams.size(), 2u);
  EXPECT_EQ(m.streams[0].name, "intro");
  EXPECT_EQ(m.streams[0].input, "/abs/intro.txt");
  EXPECT_EQ(m.streams[0].room, std::optional<std::uint64_t>(0x800));
  EXPECT_EQ(m.streams[0].mode, std::optional<ModeChoice>(ModeChoice::Greedy));
  ASSERT_EQ(m.streams[0].pointers.size(), 1u);
  EXPECT_EQ(m.streams[0].pointers[0].format, FindPointerFormat("lorom24"));
  EXPECT_EQ(m.streams[0].pointers[0].base, 0x800000u);
  EXPECT_FALSE(m.streams[0].pointers[0].check);
  EXPECT_EQ(m.streams[0].line, 11u);  // its [[stream]] line
  // Unnamed: named by its input as written.
  EXPECT_EQ(m.streams[1].name, "text/b.txt");
  EXPECT_EQ(m.streams[1].input, "mods/text/b.txt");
  // A stream without its own mode keeps an empty value instead of a copy of the manifest's, so
  // "not set" stays distinguishable from a choice.
  EXPECT_FALSE(m.streams[1].mode);
  // Backslashes count as folder separators too, and a drive letter marks a path as absolute,
  // whatever the platform the test runs on.
  EXPECT_EQ(ResolveBeside("a\\b\\m.toml", "c.bin"), "a\\b\\c.bin");
  EXPECT_EQ(ResolveBeside("a/m.toml", "C:\\game.bin"), "C:\\game.bin");
}

TEST(AsciiToml, RewritesStringsAsBasicOnesWithEscapesAndKeepsLines) {
  // The quote rows test where a string ends: four apostrophes are one of content and three that
  // close. In the last row neither the escaped quote nor the apostrophe in the comment may change
  // the state, or 'x' on the next line would be misread.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a = \"caf\xC3\xA9\"", "a = \"caf\\u00E9\""},
      {"a = 'C:\\mods\\\"x\"'", "a = \"C:\\\\mods\\\\\\\"x\\\"\""},
      {"a = '''\nline \xE2\x82\xAC\n''''", "a = \"\"\"\nline \\u20AC\n'\"\"\""},
      {"a = \"\"\"\\\n   \xF0\x9F\x98\x80\"\"\"", "a = \"\"\"\\\n   \\U0001F600\"\"\""},
      {"a = \"\"\"x\"\"\"\"\"", "a = \"\"\"x\"\"\"\"\""},
      {"a = 1 # caf\xC3\xA9\nb = 2", "a = 1 # caf?\nb = 2"},
      {"\xEF\xBB\xBF"
       "a = 1",
       "a = 1"},
      {"a = \"\\\"'\" # '\nb = 'x'", "a = \"\\\"'\" # '\nb = \"x\""},
  };
  for (const auto& c : cases) {
    AsciiTomlFault fault;
    const std::optional<std::string> out = AsciiToml(c.in, fault);
    ASSERT_TRUE(out) << c.in << ": " << fault.text;
    EXPECT_EQ(*out, c.out) << c.in;
  }
  // Lines count from 1: the bare key in the first row stands after one line break, hence 2. The
  // texts are fragments, so the full message may say more.
  const struct {
    const char* in;
    std::size_t line;
    const char* says;
  } faults[] = {
      {"a = 1\n\xC3\xA9 = 2", 2, "beyond ASCII outside quotes"},
      {"a = \"\\\xC3\xA9\"", 1, "no escape"},
      {"a = \"\xC3\"", 1, "not UTF-8"},
      {"a = \"\xED\xA0\x80\"", 1, "not UTF-8"},  // a surrogate
      {"a = \"\xC0\xAF\"", 1, "not UTF-8"},      // overlong
  };
  for (const auto& f : faults) {
    AsciiTomlFault fault;
    // On a fault the result is empty, and the line and text are left in the second argument.
    EXPECT_FALSE(AsciiToml(f.in, fault)) << f.in;
    EXPECT_EQ(fault.line, f.line) << f.in;
    EXPECT_NE(fault.text.find(f.says), std::string::npos) << f.in << ": " << fault.text;
  }
}

// Names and paths must come back as the same UTF-8 bytes, whichever kind of quote held them. In
// the single-quoted base the backslashes are plain characters, not escapes, and m.toml has no
// folder, so nothing is put before the relative paths.
TEST(Manifest, NamesAndPathsBeyondAsciiReadAsWritten) {
  std::vector<Problem> problems;
  const Manifest m = ParseManifest(
      "base = 'C:\\jeux\\Marrowfen (F).bin'\noutput = \"sortie/caf\xC3\xA9.bin\"\n"
      "[[stream]]\nname = \"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\"\noffset = 0x2000\n"
      "input = '''texte/\xC3\xA9t\xC3\xA9.txt'''\n",
      "m.toml", problems);
  EXPECT_TRUE(problems.empty()) << problems[0].text;
  EXPECT_EQ(m.base, "C:\\jeux\\Marrowfen (F).bin");
  EXPECT_EQ(m.output, "sortie/caf\xC3\xA9.bin");
  ASSERT_EQ(m.streams.size(), 1u);
  EXPECT_EQ(m.streams[0].name, "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
  EXPECT_EQ(m.streams[0].input, "texte/\xC3\xA9t\xC3\xA9.txt");
}

// The image a verification starts from: 4 KiB of 0x11, a stream at 0x100.
struct Scene {
  // Sets up by hand what a build would have decided: the stream has left its room at 0x100 for the
  // start of the free range at 0x800, and the pointer at 0x10 must follow it. The offsets repeated
  // in the tests below depend on these values.
  Scene() {
    base.assign(0x1000, 0x11);
    b.plain.assign(300, 'a');
    b.plain[150] = 'b';
    // Packing needs a buffer of the worst-case size first; it is cut to the bytes really written
    // afterwards.
    b.stream.resize(vokt::PackBound(b.plain.size()));
    const vokt::Result r =
        vokt::Pack(b.plain.data(), b.plain.size(), b.stream.data(), b.stream.size());
    b.stream.resize(r.written);
    // The count of bytes decoding consumes, kept apart from the stream's size because the two can
    // differ.
    b.needed = vokt::PackedSize(b.stream.data(), b.stream.size()).consumed;
    // Must lie inside the free range added below, or the stream's own bytes would count as changes
    // outside the permitted places.
    b.at = 0x800;
    ManifestStream s;
    s.name = "s";
    s.offset = 0x100;
    s.room = 4;  // too small: it moves
    s.pointers.push_back({0x10, FindPointerFormat("le16"), 0, true, 1});
    m.streams.push_back(s);
    m.free.push_back({0x800, 0x900, std::nullopt, 1});
  }
  Manifest m;
  Bytes base;
  BuiltStream b;
};

// Each fault is caught whether the stream is decoded or, verified by an
// earlier build, compared with the bytes placed.
TEST(VerifyImage, PassesTheAssembledImageAndCatchesEachKindOfFault) {
  for (const bool verified : {false, true}) {
    Scene s;
    s.b.verified = verified;
    const Bytes image = AssembleImage(s.m, s.base, {s.b});
    EXPECT_TRUE(VerifyImage(s.m, s.base, image, {s.b}).empty()) << verified;
    // The pointer now holds 0x0800, low byte first: 00 at 0x10 and 08 at 0x11, where the base had
    // 11 11.
    EXPECT_EQ(image[0x10], 0x00);
    EXPECT_EQ(image[0x11], 0x08);

    // The final byte that decoding depends on: start plus count, minus one. A byte of the stream
    // past it would not affect a decode, so the fault is put here to fail on both paths.
    const std::size_t lastRead = 0x800 + s.b.needed - 1;
    // 0x50 is clear of the pointer (0x10-0x11), the room (0x100-0x103) and the free range
    // (0x800-0x8FF), so no change is allowed there.
    const struct {
      const char* what;
      std::size_t at;
      const char* says;
    } faults[] = {
        {"a byte outside", 0x50, "differs from the base at 0x0050"},
        {"a byte of the stream", 0x805, "does not decode to its input"},
        {"the last byte decoding reads", lastRead, "does not decode to its input"},
        {"a byte of the pointer", 0x11, "does not lead to stream"},
    };
    for (const auto& f : faults) {
      Bytes bad = image;
      // An exclusive or with a nonzero value is sure to alter the byte. On the pointer it turns 08
      // into 48, so 0x0800 becomes 0x4800, past the end of the 4 KiB image.
      bad[f.at] ^= 0x40;
      const std::vector<std::string> wrong = VerifyImage(s.m, s.base, bad, {s.b});
      // One damaged byte must yield exactly one message, so a fault is not reported a second time
      // under another heading.
      ASSERT_EQ(wrong.size(), 1u) << f.what << " " << verified;
      EXPECT_NE(wrong[0].find(f.says), std::string::npos) << f.what << ": " << wrong[0];
    }
    // Bytes in the room and in the free range may change.
    Bytes free = image;
    // 0x102 is within the four bytes of the old room. 0x8F0 has to lie behind the moved stream,
    // which holds while that stream is shorter than 0xF0 bytes.
    free[0x102] ^= 1;
    free[0x8F0] ^= 1;
    EXPECT_TRUE(VerifyImage(s.m, s.base, free, {s.b}).empty()) << verified;
  }

  // A stream moved off its boundary; a header checksum that does not hold
  // (the build fixes it: only its own byte may differ from the base).
  Scene aligned;
  // 0x800 is no multiple of 0x1000. The image is still assembled at the place the scene gives,
  // which leaves the boundary for the verification to notice.
  aligned.m.streams[0].align = 0x1000;
  const std::vector<std::string> off = VerifyImage(
      aligned.m, aligned.base, AssembleImage(aligned.m, aligned.base, {aligned.b}), {aligned.b});
  ASSERT_EQ(off.size(), 1u);
  EXPECT_NE(off[0].find("moved to 0x0800, off its boundary of 4096"), std::string::npos) << off[0];
  Scene header;
  header.m.header = vokt::engine::HeaderFamily::GameBoyAdvance;
  Bytes fixed = AssembleImage(header.m, header.base, {header.b});
  // The header bytes 0xA0 to 0xBC are 29 times 0x11, in sum 0x1ED; 0 - 0x1ED - 0x19 has the low
  // byte 0xFA, so the fixed byte cannot equal the base's 0x11.
  EXPECT_NE(fixed[0xBD], header.base[0xBD]);
  EXPECT_TRUE(VerifyImage(header.m, header.base, fixed, {header.b}).empty());
  fixed[0xBD] ^= 1;
  const std::vector<std::string> stale = VerifyImage(header.m, header.base, fixed, {header.b});
  // The wrong checksum byte gives its own message alone and is not also listed as a difference
  // from the base.
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_NE(stale[0].find("the gba header checksum of the new image does not hold"),
            std::string::npos)
      << stale[0];
}

// The variants alter the last byte, the first byte, or just the length: c begins with the same 100
// bytes as a, so a hash blind to length or to the final bytes would fail here.
TEST(PackCacheKeys, DifferForEveryByteAndLength) {
  const Bytes a(100, 7);
  Bytes b = a;
  b[99] = 8;
  const Bytes c(101, 7);
  Bytes d = a;
  d[0] = 6;
  const auto ha = ContentHash(a.data(), a.size());
  for (const Bytes* other : std::vector<const Bytes*>{&b, &c, &d}) {
    EXPECT_NE(ContentHash(other->data(), other->size()), ha);
  }
  // Hashing the same bytes again must give the same value, or a stored entry could not be found
  // later.
  EXPECT_EQ(ContentHash(a.data(), a.size()), ha);
}

// An entry is the stream of one packer: a cache made by another version or
// packer revision is a miss, whose stream is packed anew and stored over it.
TEST(PackCache, IgnoresTheEntriesOfAnotherPacker) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "quorvane-packer-cache-test";
  // Entries left by an interrupted run would upset both the expected misses and the file count
  // below.
  std::filesystem::remove_all(folder);
  const std::string where = folder.string();
  const Bytes plain(300, 'a');
  // Arbitrary bytes, not a real packed stream: the cache hands back what it was given without
  // decoding it. The needed count of 4 differs from the stream's 5, so mixing up the two would
  // show.
  const PackCache::Entry entry{Bytes{1, 2, 3, 4, 5}, 4};
  const PackCache made(where, "vokt 1.0.0 packer 1");
  ASSERT_TRUE(made.Store(plain, vokt::PackMode::Smallest, entry));
  const std::optional<PackCache::Entry> again = made.Find(plain, vokt::PackMode::Smallest);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->stream, entry.stream);
  EXPECT_EQ(again->needed, entry.needed);
  // The mode is part of what identifies an entry, so the same input packed another way is a miss.
  EXPECT_FALSE(made.Find(plain, vokt::PackMode::Greedy).has_value());
  for (const char* other : {"vokt 1.0.0 packer 2", "vokt 1.0.1 packer 1", ""}) {
    EXPECT_FALSE(PackCache(where, other).Find(plain, vokt::PackMode::Smallest).has_value())
        << other;
  }
  // A newer packer's store takes the entry's place.
  const PackCache newer(where, "vokt 1.0.0 packer 2");
  ASSERT_TRUE(newer.Store(plain, vokt::PackMode::Smallest, {Bytes{9, 9, 9}, 3}));
  // The older packer now misses as well, since its entry was overwritten and not kept beside the
  // new one.
  EXPECT_FALSE(made.Find(plain, vokt::PackMode::Smallest).has_value());
  EXPECT_EQ(newer.Find(plain, vokt::PackMode::Smallest)->stream, (Bytes{9, 9, 9}));
  // Counted while a single input and mode have been stored: two packers leaving one file shows
  // that the packer does not choose which file is used.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);

  // The cache's own packer is this program's.
  ASSERT_TRUE(PackCache(where).Store(plain, vokt::PackMode::Greedy, entry));
  EXPECT_TRUE(PackCache(where, PackerIdentity()).Find(plain, vokt::PackMode::Greedy).has_value());
  EXPECT_FALSE(PackCache(where, PackerIdentity() + "+1").Find(plain, vokt::PackMode::Greedy));
  std::filesystem::remove_all(folder);
}

// An entry says it was verified only as stored so and while its seal holds:
// any byte of it changed makes it a miss or an entry to decode again.
TEST(PackCache, AVerifiedEntryLosesTheMarkWhenAnyByteChanges) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / "quorvane-sealed-cache-test";
  std::filesystem::remove_all(folder);
  const PackCache cache(folder.string());
  const Bytes plain(200, 'z');
  // The order matters: the marked entry is stored last, over the unmarked one, and the byte loop
  // below needs a marked entry to start from.
  for (const bool verified : {false, true}) {
    ASSERT_TRUE(cache.Store(plain, vokt::PackMode::Greedy, {Bytes{1, 2, 3, 4, 5, 6}, 6, verified}));
    const std::optional<PackCache::Entry> found = cache.Find(plain, vokt::PackMode::Greedy);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->verified, verified);
    EXPECT_EQ(found->stream, (Bytes{1, 2, 3, 4, 5, 6}));
  }
  // Takes the first file in the folder, which is the right one because both stores above used the
  // same input and mode and so share one file.
  const std::filesystem::path entry = *std::filesystem::directory_iterator(folder);
  std::string bytes;
  {
    // The inner block closes this reader before the loop starts to rewrite the same file.
    std::ifstream in(entry, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Starts from the untouched bytes each round, so exactly one byte differs from the sealed
    // entry.
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    // The stream is a temporary, flushed and closed at the end of this statement, so the lookup
    // that follows reads the whole changed file.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << changed;
    const std::optional<PackCache::Entry> found = cache.Find(plain, vokt::PackMode::Greedy);
    // A miss and a hit without the mark are both accepted, since either one keeps the changed
    // bytes from passing as verified.
    EXPECT_FALSE(found && found->verified) << "byte " << at;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvane
