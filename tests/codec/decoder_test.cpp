// Decoding well-formed and malformed streams, and the counts PackedSize gives.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/bytes.h"
#include "codec/ucompressor.h"

namespace vokt {
namespace {

using test::Bytes;
using test::Hex;
using test::ToHex;

struct Decoded {
  Bytes output;            // the first `count` bytes written
  std::uint16_t count;     // Decompress result
  std::uint16_t consumed;  // PackedSize result
  TCodecStatus status;
};

// Decodes from a source buffer of exactly the stream's bytes (so that any
// read past them is caught) into a destination that starts out holding
// `fill` everywhere.
Decoded Decode(const Bytes& stream, std::uint8_t fill = 0xEE) {
  TCompressor codec;
  Bytes dst(TCompressor::kMinDecodeBuffer * 2, fill);
  Decoded d;
  d.consumed = codec.PackedSize(stream.data(), stream.size());
  const TCodecStatus measured = codec.Status();
  d.count = codec.Decompress(stream.data(), stream.size(), dst.data(), dst.size());
  d.status = codec.Status();
  EXPECT_EQ(measured, d.status) << "PackedSize and Decompress must see the same stream";
  d.output.assign(dst.begin(), dst.begin() + d.count);
  return d;
}

struct Case {
  const char* what;
  const char* stream;
  const char* output;
  std::uint16_t consumed;
};

// Streams whose every byte decoding reads lies inside the stream.
const Case kCases[] = {
    {"worked example ABCDABCDXYXYXYABCD", "00 12 00 08 41 42 43 44 58 59 08 23 06 86",
     "41 42 43 44 41 42 43 44 58 59 58 59 58 59 41 42 43 44", 14},
    {"count-code stop: 0 bit ends the code once the run fills the output",
     "00 03 00 05 58 59 5A 40", "58 59 5A", 8},
    {"one byte left: any bit is a complete count code", "00 01 00 03 51 00", "51", 6},
    {"a match that passes the unpacked size is copied whole", "00 05 00 04 41 42 23",
     "41 42 41 42 41 42 41", 7},
    {"one byte repeated by an overlapping match", "00 09 00 03 41 92",
     "41 41 41 41 41 41 41 41 41", 6},
    {"trailing bits after the last match are never read", "00 05 00 04 41 42 27 C0",
     "41 42 41 42 41", 7},
    {"packed ABBAAABBBBABBABABBBABBBA: the final 80 byte is never fetched",
     "00 18 00 07 41 42 42 41 41 18 C7 83 53 7B 80",
     "41 42 42 41 41 41 42 42 42 42 41 42 42 41 42 41 42 42 42 41 42 42 42 41", 14},
};

TEST(Decompress, DecodesEachStreamToItsBytesAndCounts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(Hex(c.stream));
    EXPECT_EQ(d.status, TCodecStatus::Ok);
    if (c.output != nullptr) {
      EXPECT_EQ(ToHex(d.output), ToHex(Hex(c.output)));
    }
    EXPECT_EQ(d.consumed, c.consumed);
  }
}

TEST(Decompress, EmptySizeStreamYieldsTheByteAtOffsetFour) {
  // The 5-byte stream reads its last byte both as the bit-stream byte and as
  // the literal: 6 bytes consumed out of a 5-byte stream, which therefore
  // needs one more source byte than it has.
  Bytes stream = Hex("00 00 00 02 80");
  stream.push_back(0x00);  // what follows the stream in its file
  for (std::uint8_t fifth : {std::uint8_t{0x80}, std::uint8_t{0x00}}) {
    stream[4] = fifth;
    const Decoded d = Decode(stream);
    EXPECT_EQ(d.status, TCodecStatus::Ok);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.output, Bytes{fifth});
    EXPECT_EQ(d.consumed, 6);
  }
}

TEST(Decompress, MatchAtTheOutputLengthLeavesTheBufferAsItWas) {
  const Decoded d = Decode(Hex("00 06 00 04 41 42 31"), 0x77);
  EXPECT_EQ(d.status, TCodecStatus::Ok);
  EXPECT_EQ(ToHex(d.output), "41 42 77 77 77 77");
}

TEST(Decompress, StaysInsideADestinationOfTheMinimumSize) {
  // Random streams with the largest unpacked size reach far positions and
  // long matches; a destination of exactly kMinDecodeBuffer bytes is always
  // enough (match sources past it read as zero), which the sanitizer builds
  // check byte by byte.
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes s = test::RandomBytes(200 + seed, seed);
    s[0] = 0xFF;
    s[1] = 0xFF;
    TCompressor codec;
    Bytes dst(TCompressor::kMinDecodeBuffer, 0);
    codec.Decompress(s.data(), s.size(), dst.data(), dst.size());
    EXPECT_NE(codec.Status(), TCodecStatus::OutputFull) << seed;
  }
}

TEST(Decompress, StreamCutShortIsReportedNotGuessed) {
  const Bytes full = Hex("00 12 00 08 41 42 43 44 58 59 08 23 06 86");
  for (std::size_t len = 0; len < full.size(); ++len) {
    SCOPED_TRACE(len);
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
    TCompressor codec;
    Bytes dst(TCompressor::kMinDecodeBuffer);
    codec.PackedSize(cut.data(), cut.size());
    EXPECT_EQ(codec.Status(), TCodecStatus::CutShort);
    codec.Decompress(cut.data(), cut.size(), dst.data(), dst.size());
    EXPECT_EQ(codec.Status(), TCodecStatus::CutShort);
  }
}

TEST(Decompress, LiteralsPastTheLiteralAreaComeFromTheBitStream) {
  // Length field 2: no literal area; the initial run of 1 takes the bit-stream
  // byte itself as its literal.
  const Decoded d = Decode(Hex("00 01 00 02 80"));
  EXPECT_EQ(d.status, TCodecStatus::Ok);
  EXPECT_EQ(ToHex(d.output), "80");
  EXPECT_EQ(d.consumed, 6);
}

TEST(Decompress, EndsOnStreamsThatNeverReachTheirSize) {
  // Size 65535 with a bit stream of zeros: count codes grow, wrap to 0 and
  // never close, and the bit stream itself wraps around. Also the count 65534
  // (a match that copies nothing) repeated for ever.
  Bytes zeros = Hex("FF FF 00 02");
  zeros.resize(4 + 65536, 0x00);
  // 65534 = 0b1111111111111110: code is 15 pairs "0 d" then "1"; a flag 1
  // before each repeat. Build: initial literal run of 1 (bit 1), then
  // [position (1 bit at length 1) 0][count 65534][flag 1] repeated.
  Bytes stall = Hex("FF FF 00 03 41");
  {
    std::vector<int> bits{1};
    // As many repeats as fill the whole 65536-byte bit stream, so that after
    // the bit stream wraps around it stalls again.
    for (int rep = 0; rep < 65536 * 8 / 34; ++rep) {
      bits.push_back(0);  // position field: 1 bit at output length 1
      for (int i = 14; i >= 0; --i) {
        bits.push_back(0);
        bits.push_back((65534 >> i) & 1);
      }
      bits.push_back(1);  // count code ends
      bits.push_back(1);  // flag: another match
    }
    const Bytes packed = test::PackBits(bits, 1);
    stall.insert(stall.end(), packed.begin(), packed.end());
    stall.resize(5 + 65536, 0xFF);
  }
  for (const Bytes* s : {&zeros, &stall}) {
    TCompressor codec;
    Bytes dst(TCompressor::kMinDecodeBuffer);
    codec.PackedSize(s->data(), s->size());
    EXPECT_EQ(codec.Status(), TCodecStatus::Endless);
    codec.Decompress(s->data(), s->size(), dst.data(), dst.size());
    EXPECT_EQ(codec.Status(), TCodecStatus::Endless);
  }
}

TEST(Decompress, OutputLengthWrapsAndDecodingGoesOn) {
  // Size 65535: a literal run of 1 (41), then a match at position 0 whose
  // count 65535 gives (65535 + 2) mod 65536 = 1 byte. All further bits are 1:
  // flag 1, a position of all ones, count 1, i.e. 3-byte matches. From length
  // 2 they pass 65535 and wrap the length to 1, then to 0, and from 0 land
  // exactly on 65535. A decoder that saturated or stopped at the first pass
  // would return something else.
  std::vector<int> bits{1, 0};
  for (int i = 0; i < 15; ++i) {
    bits.push_back(0);
    bits.push_back(1);
  }
  bits.push_back(1);
  Bytes s = Hex("FF FF 00 03 41");
  const Bytes packed = test::PackBits(bits, 1);
  s.insert(s.end(), packed.begin(), packed.end());
  s.resize(s.size() + 200000, 0xFF);
  const Decoded d = Decode(s);
  EXPECT_EQ(d.status, TCodecStatus::Ok);
  EXPECT_EQ(d.count, 65535);
}

TEST(PackedSize, AgreesWithDecompressOnArbitraryBytes) {
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    Bytes s = test::RandomBytes(8 + seed % 300, seed);
    s[0] = static_cast<std::uint8_t>(seed % 3);  // keep sizes small enough to finish often
    TCompressor a;
    TCompressor b;
    Bytes dst(TCompressor::kMinDecodeBuffer * 2, 0);
    const std::uint16_t consumed = a.PackedSize(s.data(), s.size());
    b.Decompress(s.data(), s.size(), dst.data(), dst.size());
    ASSERT_EQ(a.Status(), b.Status()) << seed;
    // Decompress leaves its counters where decoding stopped; measured the
    // same way they must give the same count.
    ASSERT_EQ(consumed, b.PackedSize(s.data(), s.size())) << seed;
  }
}

}  // namespace
}  // namespace vokt
