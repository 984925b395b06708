// Finding streams: the rules one offset is judged by, and scans of images
// with streams laid into backgrounds of every kind.
#include "codec/scan_core.h"
#include "vokt/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bytes.h"
#include "support/scan_images.h"

namespace vokt {
namespace {

using test::Background;
using test::Bytes;
using test::Hex;

// A row pairs a stream with the verdict CheckStream has to give. `what` goes into SCOPED_TRACE, so
// a failure names its row.
struct RuleCase {
  const char* what;
  // Hex text of the whole stream: two bytes of unpacked size, high byte first, two bytes of length
  // field, the literal area, then the bit stream. The length field is the literal count plus 2. In
  // the first row 00 12 means 18 bytes of output and 00 08 means 6 literals, so the bit stream
  // starts at byte 10 with 08 23 06 86.
  const char* bytes;
  StreamCheck check;
};

// Each stream breaks one rule; the valid ones are the format's own examples
// as the encoder writes them.
const RuleCase kRules[] = {
    {"worked example ABCDABCDXYXYXYABCD", "00 12 00 08 41 42 43 44 58 59 08 23 06 86",
     StreamCheck::Stream},
    {"one literal run, padded with zeros", "00 03 00 05 41 42 43 60", StreamCheck::Stream},
    {"final match with its trailing 1 bit", "00 05 00 04 41 42 26", StreamCheck::Stream},
    {"final match, trailing bit in a byte never fetched",
     "00 18 00 07 41 42 42 41 41 18 C7 83 53 7B 80", StreamCheck::Stream},
    {"unpacked size 0", "00 00 00 02 80", StreamCheck::TooSmall},
    {"length field 2: no literal area", "00 03 00 02 60", StreamCheck::BadLengthField},
    {"more literals than the unpacked size", "00 02 00 05 41 42 43 60",
     StreamCheck::BadLengthField},
    {"a literal area larger than the runs take", "00 05 00 05 41 42 43 26",
     StreamCheck::LiteralCount},
    {"a run that takes more than the literal area", "00 03 00 04 41 42 60",
     StreamCheck::LiteralCount},
    {"a match that passes the unpacked size", "00 05 00 04 41 42 23", StreamCheck::PastSize},
    {"a match that leaves less output than literal bytes to take", "00 05 00 05 41 42 43 A0",
     StreamCheck::LiteralCount},
    {"a match from the output length", "00 06 00 04 41 42 31 80", StreamCheck::SourceAhead},
    {"ones after the final match's trailing bit", "00 05 00 04 41 42 27 C0", StreamCheck::Padding},
    {"a 1 bit after a final literal run", "00 03 00 05 41 42 43 70", StreamCheck::Padding},
    {"a count code of 16 data bits", "FF FF 00 03 41 00 00 00 00 00 00 00 00 00",
     StreamCheck::LongCode},
    {"the early stop of a count code: bits 010", "00 03 00 05 58 59 5A 40", StreamCheck::CutShort},
    {"one byte left, count code 0 ended by the early stop", "00 01 00 03 51 00",
     StreamCheck::CutShort},
};

TEST(CheckStream, JudgesEachRuleOnItsOwn) {
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(c.what);
    const Bytes b = Hex(c.bytes);
    const StreamShape shape = CheckStream(b.data(), b.size());
    EXPECT_EQ(shape.check, c.check) << StreamCheckText(shape.check);
    // The sizes are compared just for rows that expect a valid stream, since a rejected one has no
    // length for the decoder to agree on.
    if (c.check == StreamCheck::Stream) {
      // A stream's length as the decoder counts it.
      EXPECT_EQ(shape.packed_size, PackedSize(b.data(), b.size()).consumed);
      EXPECT_EQ(shape.unpacked_size, UnpackedSize(b.data(), b.size()).written);
    }
  }
}

TEST(CheckStream, WorkedExampleShape) {
  // The two FF bytes lie after the end of the stream, so the packed size of 14 out of 16 shows
  // that the check stops where the stream does and leaves what follows alone.
  const Bytes b = Hex("00 12 00 08 41 42 43 44 58 59 08 23 06 86 FF FF");
  const StreamShape shape = CheckStream(b.data(), b.size());
  ASSERT_EQ(shape.check, StreamCheck::Stream);
  EXPECT_EQ(shape.packed_size, 14u);
  EXPECT_EQ(shape.unpacked_size, 18u);
  // Traced through the output: the run ABCD gives 4 bytes, a match repeats them for 8, the run XY
  // makes 10, a match XYXY makes 14 and a last match ABCD makes 18. The two runs use up the 6
  // literals.
  EXPECT_EQ(shape.tokens, 5u);  // literal run, match, literal run, match, match
}

TEST(CheckStream, EveryCutOfAStreamIsCutShort) {
  const Bytes payload = test::EnglishText(3000, 4);
  const Bytes full = test::Packed(payload, PackMode::Greedy);
  // The loop is bounded by the length the decoder reports, so that each prefix tried lacks at
  // least one byte the decoder needs.
  const std::size_t consumed = PackedSize(full.data(), full.size()).consumed;
  ASSERT_EQ(CheckStream(full.data(), full.size()).check, StreamCheck::Stream);
  for (std::size_t len = 0; len < consumed; ++len) {
    // Exact-size copies, so that the sanitizer builds see any read past them.
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    // Length 0 is among the cases, where data() of the empty vector may be null. ASSERT stops at
    // the first wrong length instead of reporting thousands.
    ASSERT_EQ(CheckStream(cut.data(), cut.size()).check, StreamCheck::CutShort) << len;
  }
}

TEST(CheckStream, HonoursTheMinimumSize) {
  const Bytes b = test::Packed(test::EnglishText(40, 1), PackMode::Greedy);
  // The minimum is inclusive and applies to the unpacked size: 40 bytes pass a minimum of 40 and
  // fail one of 41.
  EXPECT_EQ(CheckStream(b.data(), b.size(), 40).check, StreamCheck::Stream);
  EXPECT_EQ(CheckStream(b.data(), b.size(), 41).check, StreamCheck::TooSmall);
}

TEST(CheckStream, AStreamThatWouldPassTheLongestLengthIsTooLong) {
  // Literal area of 65533 bytes: its bit stream would start past the
  // longest stream, though the data goes on.
  Bytes b(70000, 0);
  // Both header fields become 65535. The 65533 literals do not exceed the unpacked size, so the
  // length field itself is accepted, and the bit stream would start at 4 + 65533 = 65537.
  b[0] = 0xFF;
  b[1] = 0xFF;
  b[2] = 0xFF;
  b[3] = 0xFF;
  EXPECT_EQ(CheckStream(b.data(), b.size()).check, StreamCheck::TooLong);
  // The same header over 65535 bytes gets the other verdict, because here the data runs out before
  // the length limit is passed. The two calls together fix which of the two verdicts applies.
  EXPECT_EQ(CheckStream(b.data(), 65535).check, StreamCheck::CutShort);
}

TEST(CheckStream, AcceptsWhatBothPackersWrite) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    // Every third seed gives random bytes, up to 60 * 37 = 2220 of them. The others grow with the
    // square of the seed, from 12 bytes at seed 1 to 38292 at seed 59, which still fits the 16-bit
    // size field.
    const Bytes payload = seed % 3 == 0 ? test::RandomBytes(seed * 37, seed)
                                        : test::Payload(1 + seed * seed * 11, seed);
    for (const PackMode mode : {PackMode::Greedy, PackMode::Smallest}) {
      const Bytes packed = test::Packed(payload, mode);
      // An empty result would make the checks below meaningless, so the test stops here if the
      // packer gave nothing.
      ASSERT_FALSE(packed.empty());
      const StreamShape shape = CheckStream(packed.data(), packed.size());
      ASSERT_EQ(shape.check, StreamCheck::Stream) << seed << " " << StreamCheckText(shape.check);
      EXPECT_EQ(shape.unpacked_size, payload.size());
      EXPECT_EQ(shape.packed_size, PackedSize(packed.data(), packed.size()).consumed);
    }
  }
}

// ---------------------------------------------------------------------------
// Scans.

std::vector<FoundStream> Scan(const Bytes& image, ScanOptions options = {}) {
  std::vector<FoundStream> found;
  // EXPECT is needed here because ASSERT returns without a value, which does not compile in a
  // function that returns a vector. After a failed status the caller still gets whatever was
  // found.
  EXPECT_EQ(ScanBuffer(image.data(), image.size(), options, found), Status::Ok);
  return found;
}

// Turns a list into text, one line a stream, so that whole lists compare with one EXPECT_EQ and a
// failure prints both. A nested stream reads like "300:415/830 classic in 100": offset, packed and
// unpacked size, confidence, outer offset. The token count, literal size and missing count are not
// in the text, so a comparison by Describe does not see them.
std::string Describe(const std::vector<FoundStream>& found) {
  std::string s;
  for (const FoundStream& f : found) {
    s += std::to_string(f.offset) + ":" + std::to_string(f.packed_size) + "/" +
         std::to_string(f.unpacked_size) + " " + ConfidenceText(f.confidence);
    if (f.nested) s += " in " + std::to_string(f.outer);
    if (f.cut_short) s += " cut short";
    s += "\n";
  }
  return s;
}

// The laid streams a scan must find with this minimum size, and nothing else
// (MakeImage cuts its last stream inside the literal area: no tokens, no
// evidence, not listed).
void ExpectFoundAsLaid(const test::TestImage& image, const std::vector<FoundStream>& found,
                       std::size_t minSize) {
  std::vector<test::LaidStream> expected;
  for (const test::LaidStream& s : image.laid) {
    // Filtering keeps the order of image.laid, and the loop below pairs by index, so the laid
    // streams have to be in the order the scan lists them.
    if (s.whole && s.unpackedSize >= minSize) expected.push_back(s);
  }
  // The sizes must match before the loop, which indexes `expected` by positions in `found`. ASSERT
  // leaves just this helper; the calling test goes on.
  ASSERT_EQ(found.size(), expected.size()) << Describe(found);
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].offset);
    EXPECT_EQ(found[i].offset, expected[i].offset);
    EXPECT_FALSE(found[i].cut_short);
    EXPECT_EQ(found[i].packed_size, expected[i].packedSize);
    EXPECT_EQ(found[i].unpacked_size, expected[i].unpackedSize);
    if (expected[i].mode == PackMode::Greedy) {
      EXPECT_EQ(found[i].confidence, Confidence::RepacksClassic);
    } else {
      // A smallest-mode stream may be rated higher than its own mode, so this is a lower bound. It
      // compares enum values, so the order of the Confidence enumerators matters here.
      EXPECT_GE(found[i].confidence, Confidence::RepacksSmallest);
    }
  }
}

class ScanImage : public ::testing::TestWithParam<Background> {};

TEST_P(ScanImage, FindsEveryLaidStreamAndNothingElse) {
  for (const test::ImageEnd end :
       {test::ImageEnd::StreamEndsWithIt, test::ImageEnd::StreamCutShort}) {
    const test::TestImage image = test::MakeImage(GetParam(), 300000, 7, end);
    // Confirms that the image was built with the ending asked for; otherwise both rounds could
    // test the same case unnoticed.
    ASSERT_EQ(image.laid.back().whole, end == test::ImageEnd::StreamEndsWithIt);
    // Scan runs with default options here, so the 32 has to agree with the default min_size, or
    // the expected list is filtered differently from the found one.
    ExpectFoundAsLaid(image, Scan(image.bytes), 32);
  }
}

// The image ends inside the bit stream of a classic stream, at several
// points: it is listed as cut short at its exact offset, and nothing else is
// cut short; the same background without the stream lists nothing cut.
TEST_P(ScanImage, AClassicStreamTheImageEndCutsInsideItsBitStreamIsListedCutShort) {
  const Bytes background = test::BackgroundBytes(GetParam(), 200000, 3);
  const Bytes stream = test::Packed(test::Payload(20000, 4), PackMode::Greedy);
  ASSERT_FALSE(stream.empty());
  // Start of the bit stream: 4 header bytes plus the literal count, which is the length field less
  // 2. A field of 00 08 gives 4 + 8 - 2 = 10.
  const std::size_t bitsAt = 4 + (std::size_t{stream[2]} << 8 | stream[3]) - 2;
  // More than 400 bytes of bit stream keep the three cuts below distinct and rising: the midpoint
  // then lies beyond bitsAt + 200, and size - 1 beyond the midpoint.
  ASSERT_GT(stream.size(), bitsAt + 400);
  // The control runs: without the stream, neither the default options nor the second set may
  // report a cut stream. ScanOptions{1, 0} fills its first two members by position, so reordering
  // them changes what is tested.
  for (const std::vector<FoundStream>& none :
       {Scan(background), Scan(background, ScanOptions{1, 0})}) {
    for (const FoundStream& f : none) EXPECT_FALSE(f.cut_short) << Describe(none);
  }
  const std::size_t at = 150001;
  // The cuts fall shortly after the bit stream starts, halfway through it, and one byte before the
  // end of the stream.
  for (const std::size_t keep : {bitsAt + 200, (bitsAt + stream.size()) / 2, stream.size() - 1}) {
    SCOPED_TRACE(keep);
    // The rest of the background is dropped, so the image ends with the last kept byte of the
    // stream. Background after it would be read as more of the bit stream.
    Bytes image(background.begin(), background.begin() + static_cast<std::ptrdiff_t>(at));
    image.insert(image.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep));
    const std::vector<FoundStream> found = Scan(image);
    std::vector<FoundStream> cut;
    // Whole streams that the scan lists in the background are allowed; the count below is about
    // those marked cut short.
    for (const FoundStream& f : found) {
      if (f.cut_short) cut.push_back(f);
    }
    ASSERT_EQ(cut.size(), 1u) << Describe(found);
    EXPECT_EQ(cut[0].offset, at);
    // For a cut stream the packed size is the number of bytes present, while the unpacked size is
    // the full 20000 from the header.
    EXPECT_EQ(cut[0].packed_size, keep);
    EXPECT_EQ(cut[0].unpacked_size, 20000u);
    // One byte is the least that can be missing, and the last cut removes just that. The test sets
    // no upper limit.
    EXPECT_GE(cut[0].missing, 1u);
    EXPECT_EQ(cut[0].confidence, Confidence::RepacksClassic);
  }
}

TEST_P(ScanImage, ALowerMinimumFindsTheSmallStreamsToo) {
  const test::TestImage image = test::MakeImage(GetParam(), 250000, 3);
  ScanOptions options;
  // The scan and the expected list must use the same minimum, so the 8 appears again in the call
  // below.
  options.min_size = 8;
  ExpectFoundAsLaid(image, Scan(image.bytes, options), 8);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, ScanImage,
                         ::testing::Values(Background::Random, Background::Zeros,
                                           Background::MachineCode, Background::Text),
                         [](const auto& param) {
                           // GoogleTest accepts letters, digits and underscores in a parameter's
                           // test name, so spaces are replaced. The names must also differ from
                           // one another within the suite.
                           std::string name = test::BackgroundName(param.param);
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(Scan, GivesTheSameResultsWhateverTheThreadCount) {
  const test::TestImage image = test::MakeImage(Background::Text, 400000, 11);
  ScanOptions one;
  one.threads = 1;
  const std::vector<FoundStream> reference = Scan(image.bytes, one);
  // Without this check, two empty lists would compare as equal and the test would show nothing.
  ASSERT_FALSE(reference.empty());
  for (const unsigned threads : {2u, 3u, 4u, 7u, 16u}) {
    ScanOptions options;
    options.threads = threads;
    EXPECT_EQ(Describe(Scan(image.bytes, options)), Describe(reference)) << threads;
  }
}

TEST(Scan, PiecesThatOverlapByTheLongestStreamFindWhatOneBufferFinds) {
  const test::TestImage image = test::MakeImage(Background::MachineCode, 260000, 5);
  const std::vector<FoundStream> whole = Scan(image.bytes);
  for (const std::size_t step : {std::size_t{4099}, std::size_t{70000}, std::size_t{100000}}) {
    SCOPED_TRACE(step);
    // Each piece judges its first `step` offsets; the next starts there.
    std::vector<FoundStream> found;
    std::size_t judgedTotal = 0;
    for (std::size_t start = 0; start < image.bytes.size();) {
      // A piece is `step` offsets to judge plus an overlap, so that a stream starting at the last
      // judged offset still lies wholly inside the piece. Near the end of the image the piece is
      // just what remains.
      const std::size_t len = std::min(step + kScanOverlap, image.bytes.size() - start);
      const bool last = start + len == image.bytes.size();
      std::size_t judged = 0;
      // `start` is passed as the position of the piece, so the offsets in `found` count from the
      // start of the image, and the list grows from piece to piece. `last` tells the scan whether
      // the image ends with this piece or more data follows.
      ASSERT_EQ(ScanPiece(image.bytes.data() + start, len, start, last, {}, found, &judged),
                Status::Ok);
      judgedTotal += judged;
      if (last) break;
      // The next piece starts at the first offset not yet judged. With a step of 70000 the pieces
      // start at 0, 70000, 140000 and so on. A piece that judged nothing would keep this loop from
      // ending.
      start += judged;
    }
    // Equal totals mean that no offset was skipped or judged twice, including those of the last
    // piece.
    EXPECT_EQ(judgedTotal, image.bytes.size());
    // Streams from neighbouring pieces can share bytes, so overlaps are settled once, over the
    // complete list. Resolving each piece alone could keep a stream that a later piece outranks.
    ResolveOverlaps(found, ScanOptions{}.min_size);
    EXPECT_EQ(Describe(found), Describe(whole));
  }
}

TEST(Scan, EmptyAndTinyImages) {
  for (std::size_t n = 0; n < 8; ++n) {
    // Read as a header, 20 20 20 20 asks for 8222 literals, which at most 7 bytes cannot hold, so
    // nothing may be listed, not even as cut short.
    const Bytes image(n, 0x20);
    EXPECT_TRUE(Scan(image).empty()) << n;
  }
  // The smallest stream of 32 bytes is found in an image of exactly its bytes.
  const Bytes only = test::Packed(test::EnglishText(32, 9), PackMode::Greedy);
  const std::vector<FoundStream> found = Scan(only);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].offset, 0u);
}

TEST(ResolveOverlaps, KeepsTheLikeliestOfStreamsThatShareBytes) {
  // Builds a candidate from the values that matter here; the literal size and token count stay at
  // their defaults. A stream covers offset up to, but not including, offset + packed.
  const auto stream = [](std::uint64_t offset, std::size_t packed, Confidence c) {
    FoundStream f;
    f.offset = offset;
    f.packed_size = packed;
    f.unpacked_size = packed * 2;
    f.confidence = c;
    return f;
  };
  std::vector<FoundStream> found = {
      stream(0, 100, Confidence::Valid),  // hidden by the classic one it overlaps
      stream(50, 60, Confidence::RepacksClassic),
      stream(60, 10, Confidence::RepacksClassic),  // inside the one before: shorter
      stream(110, 20, Confidence::Valid),          // touches nothing kept
      stream(130, 5, Confidence::Valid),           // starts where the one before ends
      stream(200, 30, Confidence::Valid),          // equal: the first stays
      stream(210, 30, Confidence::Valid),
      // A smallest-mode stream holding a classic one in its literal area:
      // both re-pack, and the one that holds the other is the real one.
      stream(300, 200, Confidence::RepacksSmallest),
      stream(350, 40, Confidence::RepacksClassic),
  };
  // The stream at 50 covers bytes 50 to 109, so the one at 110 shares none with it and stays.
  // Called without a minimum, the function keeps even the stream that unpacks to 10 bytes.
  ResolveOverlaps(found);
  EXPECT_EQ(Describe(found),
            "50:60/120 classic\n110:20/40 valid\n130:5/10 valid\n200:30/60 valid\n"
            "300:200/400 smallest\n");
}

TEST(ResolveOverlaps, AStreamNestedInOneBelowTheMinimumIsListedOnItsOwn) {
  // An outer stream of 60 bytes that unpacks to 58, holding in its literal
  // area a classic stream that unpacks to 196: with a minimum of 64 only the
  // inner one is listed, and it names no outer stream that is not there.
  const auto stream = [](std::uint64_t offset, std::size_t packed, std::size_t unpacked,
                         std::size_t literals, std::size_t tokens, Confidence c) {
    FoundStream f;
    f.offset = offset;
    f.packed_size = packed;
    f.unpacked_size = unpacked;
    f.literal_size = literals;
    f.tokens = tokens;
    f.confidence = c;
    return f;
  };
  // The outer literal area starts after the 4 header bytes and covers 64 to 113. The inner stream
  // covers 72 to 112, so it lies wholly inside.
  const std::vector<FoundStream> found = {stream(60, 60, 58, 50, 40, Confidence::Valid),
                                          stream(72, 41, 196, 17, 20, Confidence::RepacksClassic)};
  // ResolveOverlaps changes the list it is given, so each call gets its own copy of the
  // candidates.
  std::vector<FoundStream> all = found;
  ResolveOverlaps(all, 1);
  EXPECT_EQ(Describe(all), "60:60/58 valid\n72:41/196 classic in 60\n");
  std::vector<FoundStream> large = found;
  // The outer stream unpacks to 58 bytes, below 64, and drops out. The inner one must then lose
  // its nested mark too, which is why " in 60" is gone from the text.
  ResolveOverlaps(large, 64);
  EXPECT_EQ(Describe(large), "72:41/196 classic\n");
}

TEST(Scan, AnotherPackersStreamKeepsTheClassicStreamInItsLiteralsAsNested) {
  Bytes image = test::RandomBytes(200000, 21);
  std::string expected;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const test::Nest n = test::MakeNest(k + 1);
    ASSERT_LT(n.innerAt, n.outer.size());
    // The nests go to 5003, 65014 and 125025. Each outer stream must be shorter than 60011 bytes
    // to leave the next one intact, and the last has 74975 bytes before std::copy would write past
    // the image.
    const std::size_t at = 5003 + k * 60011;
    std::copy(n.outer.begin(), n.outer.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    // The outer line goes before the inner one, because the scan lists streams by rising offset.
    expected += std::to_string(at) + ":" + std::to_string(n.outer.size()) + "/" +
                std::to_string(n.outerUnpacked) + " valid\n";
    expected += std::to_string(at + n.innerAt) + ":" + std::to_string(n.innerSize) + "/" +
                std::to_string(n.innerUnpacked) + " classic in " + std::to_string(at) + "\n";
  }
  const std::vector<FoundStream> found = Scan(image);
  EXPECT_EQ(Describe(found), expected);
  for (const FoundStream& f : found) {
    // The nested classic stream gets the high level from its own evidence; being inside another
    // stream does not lower it to the outer one's medium.
    EXPECT_EQ(ConfidenceLevelOf(f), f.nested ? ConfidenceLevel::High : ConfidenceLevel::Medium);
  }
}

TEST(Scan, ALowerMinimumSizeOnlyAddsStreams) {
  // Backgrounds of every kind, with streams of both packers and of another
  // packer laid in: each list is the one below it without the smaller finds.
  for (const Background kind :
       {Background::Random, Background::Zeros, Background::MachineCode, Background::Text}) {
    SCOPED_TRACE(test::BackgroundName(kind));
    test::TestImage image = test::MakeImage(kind, 260000, 17);
    for (std::uint32_t k = 0; k < 4; ++k) {
      // The streams go to 241000, 245100, 249200 and 253300, over whatever the image holds there.
      // That does no harm, as the lists below are compared with another scan and not with
      // image.laid.
      const Bytes other = test::PackedByAnotherPacker(test::Payload(200 + k * 700, k), 4 + k);
      std::copy(other.begin(), other.end(),
                image.bytes.begin() + static_cast<std::ptrdiff_t>(241000 + k * 4100));
    }
    ScanOptions options;
    options.min_size = 1;
    const std::vector<FoundStream> all = Scan(image.bytes, options);
    for (const std::size_t minSize : {2u, 8u, 32u, 200u, 3000u}) {
      options.min_size = minSize;
      std::vector<FoundStream> expected = all;
      // The filter leaves `nested` and `outer` as they are. The texts therefore agree as long as
      // no remaining stream names an outer one that was removed; that case has its own
      // ResolveOverlaps test.
      std::erase_if(expected,
                    [minSize](const FoundStream& f) { return f.unpacked_size < minSize; });
      EXPECT_EQ(Describe(Scan(image.bytes, options)), Describe(expected)) << minSize;
    }
    // And the other packer's streams are found at every minimum up to their size.
    options.min_size = 1;
    std::size_t others = 0;
    // Counts everything listed from 241000 on, so nested or other streams there may raise the
    // number; hence at least 4 and not exactly 4.
    for (const FoundStream& f : all) others += f.offset >= 241000 ? 1 : 0;
    EXPECT_GE(others, 4u) << Describe(all);
  }
}

TEST(ResolveOverlaps, RanksByEvidenceAndListsStreamsInsideLiteralAreas) {
  // The fields that decide the ranking and the nesting. The unpacked size is not among them: the
  // loop below sets it to twice the packed size.
  struct Candidate {
    std::uint64_t offset;
    std::size_t packed;
    std::size_t literals;
    std::size_t tokens;
    Confidence confidence;
  };
  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    const char* kept;
  };
  // Nesting depends on the literal area, which starts 4 bytes into the outer stream. With 1300
  // literals, the stream at 100 has its area at 104 to 1403, which holds the inner bytes 300 to
  // 714. With 300 literals the area ends at 403, so the inner stream merely overlaps it and the
  // two compete. In the last case the streams at 100 and 200 overlap inside the area, and 50
  // tokens win over 40.
  const Case cases[] = {
      {"a long stream of another packer beats a tiny one that re-packs in its bit stream",
       {{0, 1200, 400, 300, Confidence::Valid}, {900, 6, 3, 2, Confidence::RepacksClassic}},
       "0:1200/2400 valid\n"},
      {"one that re-packs beats one of as many tokens that does not",
       {{0, 100, 40, 30, Confidence::Valid}, {50, 90, 40, 30, Confidence::RepacksSmallest}},
       "50:90/180 smallest\n"},
      {"a stream of another packer holding a classic one in its literal area keeps it nested",
       {{100, 1605, 1300, 50, Confidence::Valid}, {300, 415, 200, 90, Confidence::RepacksClassic}},
       "100:1605/3210 valid\n300:415/830 classic in 100\n"},
      {"a stream that only reaches into the literal area does not hold it",
       {{100, 1605, 300, 50, Confidence::Valid}, {300, 415, 200, 90, Confidence::RepacksClassic}},
       "300:415/830 classic\n"},
      {"a short outer stream (low confidence) is no better explanation than a classic stream",
       {{100, 1605, 1500, 1, Confidence::Valid}, {300, 415, 200, 90, Confidence::RepacksClassic}},
       "300:415/830 classic\n"},
      {"low candidates inside a literal area stay hidden; of two that overlap there, one",
       {{0, 5000, 4000, 100, Confidence::RepacksClassic},
        {10, 30, 20, 3, Confidence::Valid},
        {100, 300, 100, 40, Confidence::Valid},
        {200, 300, 100, 50, Confidence::Valid}},
       "0:5000/10000 classic\n200:300/600 valid in 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FoundStream> found;
    for (const Candidate& k : c.candidates) {
      FoundStream f;
      f.offset = k.offset;
      f.packed_size = k.packed;
      f.unpacked_size = k.packed * 2;
      f.literal_size = k.literals;
      f.tokens = k.tokens;
      f.confidence = k.confidence;
      found.push_back(f);
    }
    ResolveOverlaps(found);
    EXPECT_EQ(Describe(found), c.kept);
  }
}

}  // namespace
}  // namespace vokt
