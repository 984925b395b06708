// The C interface's stream and scan calls, linked against the shared
// library as a C program links them: walking and describing a stream, and a
// scanner fed an image in pieces of any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/scan_images.h"
#include "vokt.h"

namespace {

using vokt::test::Ascii;
using vokt::test::Bytes;
using vokt::test::Hex;

// "ABCDABCDXYXYXYABCD": a run of 6, a match of 4 from 0, a run of 2, a
// match of 4 from 8 (XYXY), a match of 4 from 0.
const Bytes kExampleStream = Hex("00 12 00 08 41 42 43 44 58 59 08 23 06 86");

TEST(CStreamWalk, ListsEveryTokenAndItsCounts) {
  std::vector<vokt_token> tokens(VOKT_MAX_TOKENS);
  vokt_walk walk;
  ASSERT_EQ(vokt_walk_stream(kExampleStream.data(), kExampleStream.size(), &walk, tokens.data(),
                             tokens.size()),
            VOKT_OK);
  EXPECT_EQ(walk.unpacked_size, 18u);
  EXPECT_EQ(walk.literal_area, 6u);
  EXPECT_EQ(walk.literal_bytes, 6u);
  EXPECT_EQ(walk.consumed, kExampleStream.size());
  EXPECT_EQ(walk.bit_stream_bytes, kExampleStream.size() - 10);
  ASSERT_EQ(walk.tokens, walk.literal_runs + walk.matches);
  // The tokens rebuild the bytes the decoder gives.
  Bytes rebuilt;
  for (std::size_t i = 0; i < walk.tokens; ++i) {
    const vokt_token& t = tokens[i];
    ASSERT_EQ(t.position, rebuilt.size()) << i;
    for (std::size_t k = 0; k < t.length; ++k) {
      rebuilt.push_back(t.kind == VOKT_MATCH ? rebuilt[t.source + k]
                                             : kExampleStream[t.source + k]);
    }
  }
  EXPECT_EQ(vokt::test::Str(rebuilt), "ABCDABCDXYXYXYABCD");
  std::size_t match_bytes = 0;
  for (std::size_t i = 0; i < walk.tokens; ++i) {
    if (tokens[i].kind == VOKT_MATCH) match_bytes += tokens[i].length;
  }
  EXPECT_EQ(walk.match_bytes, match_bytes);
}

TEST(CStreamWalk, TooFewTokenSlotsStillCountsTheWholeStream) {
  vokt_walk full;
  ASSERT_EQ(vokt_walk_stream(kExampleStream.data(), kExampleStream.size(), &full, nullptr, 0),
            VOKT_OK);
  ASSERT_GT(full.tokens, 2u);
  std::vector<vokt_token> two(3);
  two[2].length = 12345;  // a slot past the cap, which must stay as it was
  vokt_walk walk;
  EXPECT_EQ(vokt_walk_stream(kExampleStream.data(), kExampleStream.size(), &walk, two.data(), 2),
            VOKT_DESTINATION_TOO_SMALL);
  EXPECT_EQ(walk.tokens, full.tokens);
  EXPECT_EQ(walk.consumed, full.consumed);
  EXPECT_EQ(two[2].length, 12345u);
  EXPECT_EQ(two[0].kind, VOKT_LITERAL_RUN);
  EXPECT_EQ(two[1].kind, VOKT_MATCH);
}

TEST(CStreamWalk, FaultsAreNamed) {
  struct Case {
    const char* what;
    Bytes stream;
    int status;
  };
  Bytes cut = kExampleStream;
  cut.pop_back();
  const Case cases[] = {
      {"no header", Hex("00 12"), VOKT_CUT_SHORT},
      {"bit stream cut", cut, VOKT_CUT_SHORT},
      {"length field inside the header", Hex("00 12 00 01 41"), VOKT_BROKEN_RULE},
      // One literal byte in the area, but the first run asks for two.
      {"run past the literal area", Hex("00 04 00 03 41 42 40"), VOKT_BROKEN_RULE},
  };
  for (const Case& c : cases) {
    vokt_walk walk;
    EXPECT_EQ(vokt_walk_stream(c.stream.data(), c.stream.size(), &walk, nullptr, 0), c.status)
        << c.what;
  }
  vokt_walk walk;
  EXPECT_EQ(vokt_walk_stream(nullptr, 4, &walk, nullptr, 0), VOKT_NULL_ARGUMENT);
  EXPECT_EQ(vokt_walk_stream(kExampleStream.data(), 4, nullptr, nullptr, 0), VOKT_NULL_ARGUMENT);
}

Bytes PackC(const Bytes& in, int smallest) {
  Bytes out(vokt_pack_bound(in.size()));
  std::size_t written = 0;
  EXPECT_EQ(vokt_pack(in.data(), in.size(), out.data(), out.size(), smallest, &written), VOKT_OK);
  out.resize(written);
  return out;
}

TEST(CStreamDescribe, TellsAGreedyStreamFromAnother) {
  const Bytes plain = vokt::test::RandomBytes(3000, 9, 5);
  const Bytes greedy = PackC(plain, 0);
  const Bytes smallest = PackC(plain, 1);
  ASSERT_NE(greedy, smallest);
  for (const bool isGreedy : {true, false}) {
    SCOPED_TRACE(isGreedy ? "greedy" : "smallest");
    Bytes image = isGreedy ? greedy : smallest;
    const std::size_t length = image.size();
    image.resize(length + 100, 0xEE);  // bytes after the stream are not its own
    vokt_stream_info info;
    ASSERT_EQ(vokt_describe_stream(image.data(), image.size(), &info), VOKT_OK);
    EXPECT_EQ(info.greedy_exact, isGreedy ? 1 : 0);
    EXPECT_EQ(info.greedy_size, greedy.size());
    EXPECT_EQ(info.smallest_size, smallest.size());
    EXPECT_EQ(info.header_unpacked_size, plain.size());
    EXPECT_EQ(info.literal_length_field, (std::size_t{image[2]} << 8 | image[3]));
    EXPECT_LE(info.walk.consumed, length);
    EXPECT_GE(info.walk.consumed, length - 1);
    EXPECT_EQ(info.walk.unpacked_size, plain.size());
  }
}

TEST(CStreamDescribe, RefusesWhatIsNoCleanStream) {
  Bytes wrongSize = PackC(Ascii("ABCDABCDXYXYXYABCD"), 0);
  wrongSize[1] = 0x20;  // the header says 32 bytes: the stream stops being one
  struct Case {
    const char* what;
    Bytes bytes;
    int status;
  };
  Bytes cut = kExampleStream;
  cut.resize(8);
  const Case cases[] = {
      {"cut short", cut, VOKT_CUT_SHORT},
      {"too short for a header", Hex("00"), VOKT_CUT_SHORT},
  };
  for (const Case& c : cases) {
    vokt_stream_info info;
    info.greedy_size = 99;
    EXPECT_EQ(vokt_describe_stream(c.bytes.data(), c.bytes.size(), &info), c.status) << c.what;
    EXPECT_EQ(info.greedy_size, 0u) << c.what;
  }
  vokt_stream_info info;
  EXPECT_NE(vokt_describe_stream(wrongSize.data(), wrongSize.size(), &info), VOKT_OK);
  EXPECT_EQ(vokt_describe_stream(nullptr, 3, &info), VOKT_NULL_ARGUMENT);
}

std::vector<vokt_found> Streams(vokt_scanner* scanner) {
  std::size_t count = 0;
  EXPECT_EQ(vokt_scanner_streams(scanner, nullptr, 0, &count), VOKT_OK);
  std::vector<vokt_found> found(count);
  EXPECT_EQ(vokt_scanner_streams(scanner, found.data(), found.size(), &count), VOKT_OK);
  return found;
}

std::vector<vokt_found> ScanInPieces(const Bytes& image, std::size_t piece, std::size_t min_size,
                                     unsigned threads) {
  vokt_scanner* scanner = vokt_scanner_new(min_size, threads);
  EXPECT_NE(scanner, nullptr);
  for (std::size_t at = 0; at < image.size(); at += piece) {
    const std::size_t n = std::min(piece, image.size() - at);
    EXPECT_EQ(vokt_scanner_feed(scanner, image.data() + at, n), VOKT_OK);
    EXPECT_LE(vokt_scanner_judged(scanner), at + n);
  }
  EXPECT_EQ(vokt_scanner_finish(scanner), VOKT_OK);
  EXPECT_EQ(vokt_scanner_judged(scanner), image.size());
  std::vector<vokt_found> found = Streams(scanner);
  vokt_scanner_free(scanner);
  return found;
}

std::string Listing(const std::vector<vokt_found>& found) {
  std::string s;
  for (const vokt_found& f : found) {
    s += std::to_string(f.offset) + " " + std::to_string(f.packed_size) + " " +
         std::to_string(f.unpacked_size) + " " + std::to_string(f.tokens) + " " +
         std::to_string(f.literal_size) + " c" + std::to_string(f.confidence) + " l" +
         std::to_string(f.level) + (f.nested ? " in " + std::to_string(f.outer) : "") +
         (f.cut_short ? " cut " + std::to_string(f.missing) : "") + "\n";
  }
  return s;
}

// An image larger than two of the scanner's pieces, with streams laid
// across the places where its pieces meet: however it is fed, every laid
// stream is found, and only those.
TEST(CScanner, FindsTheSameStreamsHoweverTheImageIsFed) {
  using vokt::test::Background;
  vokt::test::TestImage image = vokt::test::MakeImage(Background::Random, 9u << 20, 21);
  const std::size_t piece = std::size_t{4} << 20;
  // Where pieces meet, and where they would meet if the overlap were not
  // kept for the next one.
  const std::size_t overlap = VOKT_MAX_PACKED_SIZE - 1;
  for (const std::size_t at : {piece - 300, 2 * piece - 5000, 2 * piece + 10,
                               piece + overlap - 1000, 2 * (piece + overlap) - 700}) {
    vokt::test::Lay(image, at, vokt::test::Payload(4000, static_cast<std::uint32_t>(at)),
                    vokt::PackMode::Greedy);
  }
  std::sort(image.laid.begin(), image.laid.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });

  const std::vector<vokt_found> whole = ScanInPieces(image.bytes, image.bytes.size(), 0, 0);
  std::size_t expected = 0;
  for (const vokt::test::LaidStream& s : image.laid) expected += s.whole && s.unpackedSize >= 32;
  ASSERT_EQ(whole.size(), expected) << Listing(whole);
  std::size_t i = 0;
  for (const vokt::test::LaidStream& s : image.laid) {
    if (!s.whole || s.unpackedSize < 32) continue;
    SCOPED_TRACE(s.offset);
    EXPECT_EQ(whole[i].offset, s.offset);
    EXPECT_EQ(whole[i].packed_size, s.packedSize);
    EXPECT_EQ(whole[i].unpacked_size, s.unpackedSize);
    EXPECT_EQ(whole[i].level, VOKT_HIGH);
    EXPECT_EQ(whole[i].confidence,
              s.mode == vokt::PackMode::Greedy ? VOKT_REPACKS_CLASSIC : whole[i].confidence);
    ++i;
  }
  const std::string listing = Listing(whole);
  struct Feeding {
    std::size_t piece;
    unsigned threads;
  };
  for (const Feeding f : {Feeding{1 << 20, 1}, Feeding{65533, 3}, Feeding{piece + 1, 0}}) {
    EXPECT_EQ(Listing(ScanInPieces(image.bytes, f.piece, 0, f.threads)), listing)
        << f.piece << " bytes at a time, " << f.threads << " threads";
  }
  // A higher minimum lists only the larger ones, found the same.
  std::string large;
  for (const vokt_found& f : whole) {
    if (f.unpacked_size >= 1000) large += Listing({f});
  }
  EXPECT_EQ(Listing(ScanInPieces(image.bytes, 3 << 20, 1000, 0)), large);
}

TEST(CScanner, ShowsTheStreamsFoundSoFarAndRefusesBytesAfterTheEnd) {
  using vokt::test::Background;
  const vokt::test::TestImage image = vokt::test::MakeImage(Background::Text, 300000, 4);
  vokt_scanner* scanner = vokt_scanner_new(0, 2);
  ASSERT_NE(scanner, nullptr);
  ASSERT_EQ(vokt_scanner_feed(scanner, image.bytes.data(), image.bytes.size()), VOKT_OK);
  // A piece of 4 MiB is not full yet: nothing is judged before the end.
  EXPECT_EQ(vokt_scanner_judged(scanner), 0u);
  EXPECT_TRUE(Streams(scanner).empty());
  ASSERT_EQ(vokt_scanner_finish(scanner), VOKT_OK);
  ASSERT_EQ(vokt_scanner_finish(scanner), VOKT_OK);
  const std::vector<vokt_found> found = Streams(scanner);
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(vokt_scanner_feed(scanner, image.bytes.data(), 1), VOKT_SCAN_FINISHED);
  // Too small a list: the first ones, and the number needed.
  if (found.size() > 1) {
    std::vector<vokt_found> one(1);
    std::size_t count = 0;
    EXPECT_EQ(vokt_scanner_streams(scanner, one.data(), 1, &count), VOKT_DESTINATION_TOO_SMALL);
    EXPECT_EQ(count, found.size());
    EXPECT_EQ(one[0].offset, found[0].offset);
  }
  std::size_t count = 0;
  EXPECT_EQ(vokt_scanner_streams(nullptr, nullptr, 0, &count), VOKT_NULL_ARGUMENT);
  EXPECT_EQ(vokt_scanner_feed(nullptr, image.bytes.data(), 1), VOKT_NULL_ARGUMENT);
  vokt_scanner_free(scanner);
  vokt_scanner_free(nullptr);
}

// An empty image, and nothing but empty pieces: nothing judged, nothing found.
TEST(CScanner, AnEmptyImageHasNoStreams) {
  for (const bool fedEmpty : {false, true}) {
    vokt_scanner* scanner = vokt_scanner_new(0, 1);
    ASSERT_NE(scanner, nullptr);
    if (fedEmpty) {
      EXPECT_EQ(vokt_scanner_feed(scanner, nullptr, 0), VOKT_OK);
    }
    EXPECT_EQ(vokt_scanner_finish(scanner), VOKT_OK);
    EXPECT_EQ(vokt_scanner_judged(scanner), 0u);
    EXPECT_TRUE(Streams(scanner).empty());
    vokt_scanner_free(scanner);
  }
}

// The size a scanner lists from, as the fronts show it for their default.
TEST(CScanner, TellsTheSmallestSizeItLists) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, VOKT_SCAN_MIN_SIZE}, {1, 1}, {100, 100}};
  for (const auto& [asked, told] : cases) {
    vokt_scanner* scanner = vokt_scanner_new(asked, 1);
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(vokt_scanner_min_size(scanner), told) << asked;
    vokt_scanner_free(scanner);
  }
  EXPECT_EQ(vokt_scanner_min_size(nullptr), 0u);
}

TEST(CScanner, WordsForConfidence) {
  EXPECT_STREQ(vokt_confidence_text(VOKT_REPACKS_CLASSIC), "classic");
  EXPECT_STREQ(vokt_confidence_text(VOKT_REPACKS_SMALLEST), "smallest");
  EXPECT_STREQ(vokt_confidence_text(VOKT_VALID), "valid");
  EXPECT_STREQ(vokt_level_text(VOKT_LOW), "low");
  EXPECT_STREQ(vokt_level_text(VOKT_MEDIUM), "medium");
  EXPECT_STREQ(vokt_level_text(VOKT_HIGH), "high");
  EXPECT_STREQ(vokt_level_text(0), "unknown");
  EXPECT_STREQ(vokt_confidence_text(4), "unknown");
}

}  // namespace
