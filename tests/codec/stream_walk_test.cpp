// The stream walker: its tokens, its counts, and where it stops.
#include <gtest/gtest.h>

#include <vector>

#include "codec/stream_walk.h"
#include "codec/ucompressor.h"
#include "support/bytes.h"
#include "vokt/codec.hpp"

namespace vokt {
namespace {

using test::Bytes;
using test::Hex;

const Bytes kExampleStream = Hex("00 12 00 08 41 42 43 44 58 59 08 23 06 86");

TEST(StreamWalk, ListsTheWorkedExample) {
  const StreamWalk w = WalkStream(kExampleStream.data(), kExampleStream.size(), true);
  ASSERT_EQ(w.status, WalkStatus::Ok);
  EXPECT_EQ(w.unpacked_size, 18u);
  EXPECT_EQ(w.literal_area, 6u);
  EXPECT_EQ(w.literal_bytes, 6u);
  EXPECT_EQ(w.bit_stream_bytes, 4u);
  EXPECT_EQ(w.consumed, 14u);
  EXPECT_EQ(w.literal_runs, 2u);
  EXPECT_EQ(w.matches, 3u);
  EXPECT_EQ(w.match_bytes, 12u);
  const struct {
    TokenKind kind;
    std::size_t at, length, source;
  } expected[] = {
      {TokenKind::LiteralRun, 0, 4, 4}, {TokenKind::Match, 4, 4, 0},
      {TokenKind::LiteralRun, 8, 2, 8}, {TokenKind::Match, 10, 4, 8},
      {TokenKind::Match, 14, 4, 4},
  };
  ASSERT_EQ(w.tokens.size(), std::size(expected));
  for (std::size_t i = 0; i < w.tokens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.tokens[i].kind, expected[i].kind);
    EXPECT_EQ(w.tokens[i].output_position, expected[i].at);
    EXPECT_EQ(w.tokens[i].length, expected[i].length);
    EXPECT_EQ(w.tokens[i].source, expected[i].source);
  }
}

// Replays the tokens the way the format defines them.
Bytes Rebuild(const Bytes& stream, const StreamWalk& w) {
  Bytes out;
  for (const StreamToken& t : w.tokens) {
    EXPECT_EQ(t.output_position, out.size());
    for (std::size_t i = 0; i < t.length; ++i) {
      out.push_back(t.kind == TokenKind::LiteralRun ? stream[t.source + i] : out[t.source + i]);
    }
  }
  return out;
}

TEST(StreamWalk, AgreesWithTheDecoderOnPackedStreams) {
  for (const PackMode mode : {PackMode::Greedy, PackMode::Smallest}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(seed);
      const std::size_t n = seed < 20 ? seed : seed * 997 % 65535 + 1;
      const Bytes plain = test::RandomBytes(n, seed, seed % 2 == 0 ? 4 : 256);
      Bytes stream(PackBound(n));
      const Result p = Pack(plain.data(), n, stream.data(), stream.size(), mode);
      if (p.status == Status::StreamTooLong) continue;
      ASSERT_TRUE(p.ok());
      stream.resize(p.written);
      stream.push_back(0x5A);  // bytes after a stream are not part of it
      const StreamWalk w = WalkStream(stream.data(), stream.size(), true);
      ASSERT_EQ(w.status, WalkStatus::Ok);
      EXPECT_EQ(w.consumed, PackedSize(stream.data(), stream.size()).consumed);
      EXPECT_EQ(w.literal_bytes, w.literal_area);
      EXPECT_EQ(w.literal_runs + w.matches, w.tokens.size());
      EXPECT_EQ(Rebuild(stream, w), plain);
      const StreamWalk counts = WalkStream(stream.data(), stream.size(), false);
      EXPECT_TRUE(counts.tokens.empty());
      EXPECT_EQ(counts.matches, w.matches);
      EXPECT_EQ(counts.consumed, w.consumed);
    }
  }
}

// A literal area the tokens do not use up is still part of the stream: the
// walk and the decoder count up to the last bit-stream byte, which the
// format's own count (4 + literals taken + bit-stream bytes) falls short of.
TEST(StreamWalk, CountsAnUnusedLiteralAreaAsTheDecoderDoes) {
  const Bytes stream = test::Hex("00 12 00 08 41 42 43 44 58 41 08 70 5B 06 86");
  const StreamWalk w = WalkStream(stream.data(), stream.size(), false);
  ASSERT_EQ(w.status, WalkStatus::Ok);
  EXPECT_LT(w.literal_bytes, w.literal_area);
  EXPECT_EQ(w.consumed, 10 + w.bit_stream_bytes);
  EXPECT_EQ(w.consumed, PackedSize(stream.data(), stream.size()).consumed);
  TCompressor codec;
  EXPECT_LT(codec.PackedSize(stream.data(), stream.size()), w.consumed);
}

TEST(StreamWalk, StopsWhereTheStreamBreaksOrEnds) {
  const struct {
    const char* what;
    Bytes stream;
    WalkStatus status;
    std::size_t tokens;
  } cases[] = {
      {"header only", Hex("00 12 00"), WalkStatus::CutShort, 0},
      {"cut in the bit stream", Hex("00 12 00 08 41 42 43 44 58 59 08 23"), WalkStatus::CutShort,
       3},
      // Size 0: the initial run still takes one byte, past the size.
      {"unpacked size 0", Hex("00 00 00 02 80"), WalkStatus::BrokenRule, 0},
      {"length field inside the header", Hex("00 05 00 01 80 80"), WalkStatus::BrokenRule, 0},
      // Run of 1 ('A'), then a match from position 1 at output length 1.
      // Run of 1 ('A'); then at output length 1 a match from position 1
      // (bits 1, 1, 1: count 1, position 1, count 1).
      {"match from unwritten bytes", Hex("00 04 00 03 41 E0"), WalkStatus::BrokenRule, 1},
      // Run of 2 but a literal area of 1.
      {"run past the literal area", Hex("00 04 00 03 41 30"), WalkStatus::BrokenRule, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StreamWalk w = WalkStream(c.stream.data(), c.stream.size(), true);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.tokens.size(), c.tokens);
  }
}

}  // namespace
}  // namespace vokt
