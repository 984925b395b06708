// Decoding well-formed and malformed streams, and the counts PackedSize gives:
// the known streams byte for byte, and arbitrary, damaged and endless bytes
// against the plain model decoder.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/core.h"
#include "codec/ucompressor.h"
#include "models/model_decoder.h"
#include "support/bytes.h"
#include "support/known_streams.h"
#include "vokt/codec.hpp"

namespace vokt {
namespace {

using test::Bytes;
using test::DecodedWith;
using test::Hex;
using test::kKnownStreams;
using test::Known;
using test::KnownStream;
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
  EXPECT_EQ(d.consumed, codec.Consumed()) << "PackedSize counts what Decompress consumed";
  d.output.assign(dst.begin(), dst.begin() + d.count);
  return d;
}

model::Outcome AsOutcome(TCodecStatus s) {
  switch (s) {
    case TCodecStatus::Ok:
      return model::Outcome::Ok;
    case TCodecStatus::CutShort:
      return model::Outcome::CutShort;
    case TCodecStatus::Endless:
      return model::Outcome::Endless;
    case TCodecStatus::OutputFull:
      return model::Outcome::OutputFull;
    default:
      ADD_FAILURE() << "encoder status from the decoder";
      return model::Outcome::Ok;
  }
}

// Decodes with the codec and the model decoder and compares everything the
// caller can see.
void ExpectSameAsModel(const Bytes& src, std::size_t dstLen = TCompressor::kMinDecodeBuffer,
                       std::uint8_t fill = 0x5A) {
  TCompressor codec;
  const std::uint16_t consumed = codec.PackedSize(src.data(), src.size());
  const TCodecStatus measured = codec.Status();
  const Bytes start(dstLen, fill);
  Bytes dst = start;
  const std::uint16_t count = codec.Decompress(src.data(), src.size(), dst.data(), dst.size());

  model::ModelDecoder m;
  const model::Result measure = m.Run(src, {}, false);
  EXPECT_EQ(AsOutcome(measured), measure.outcome);
  EXPECT_EQ(consumed, measure.consumed);
  const model::Result full = m.Run(src, start, true);
  EXPECT_EQ(AsOutcome(codec.Status()), full.outcome);
  EXPECT_EQ(count, full.outputLength);
  EXPECT_TRUE(dst == full.dst) << "output bytes differ";
}

TEST(Decompress, DecodesEachStreamToItsBytesAndCounts) {
  for (const KnownStream& k : kKnownStreams) {
    SCOPED_TRACE(k.what);
    for (std::uint8_t fill : {std::uint8_t{0xEE}, std::uint8_t{0x00}}) {
      const Decoded d = Decode(Hex(k.packed), fill);
      EXPECT_EQ(d.status, k.status);
      if (k.status != TCodecStatus::Ok) continue;
      EXPECT_EQ(ToHex(d.output), ToHex(DecodedWith(k, fill)));
      EXPECT_EQ(d.consumed, k.packedSize);
    }
    // Whatever follows a stream in its file is not part of it.
    if (k.status == TCodecStatus::Ok) {
      Bytes image = Hex(k.packed);
      image.insert(image.end(), {0xFF, 0x00, 0xFF, 0x00});
      const Decoded d = Decode(image);
      EXPECT_EQ(d.status, TCodecStatus::Ok);
      EXPECT_EQ(d.consumed, k.packedSize);
      EXPECT_EQ(ToHex(d.output), ToHex(DecodedWith(k, 0xEE)));
    }
  }
}

TEST(Decompress, EmptySizeStreamYieldsTheByteAtOffsetFour) {
  // The 5-byte stream reads its last byte both as the bit-stream byte and as
  // the literal: 6 bytes consumed out of a 5-byte stream, which therefore
  // needs one more source byte than it has.
  Bytes stream = Hex(Known("empty_size").packed);  // its 6th byte is what follows it in its file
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
  // The match copies from where nothing was written yet: whatever the
  // destination held there comes out, for every fill.
  for (unsigned fill = 0; fill < 256; fill += 17) {
    const Decoded d = Decode(Hex(Known("match_at_length").packed), static_cast<std::uint8_t>(fill));
    EXPECT_EQ(d.status, TCodecStatus::Ok);
    Bytes expect(6, static_cast<std::uint8_t>(fill));
    expect[0] = 0x41;
    expect[1] = 0x42;
    EXPECT_EQ(d.output, expect);
  }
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
  const Bytes full = Hex(Known("worked_example").packed);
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
  // Length field 2: no literal area; the initial run of 1 (any byte whose
  // top bit is set starts with it) takes the bit-stream byte itself as its
  // literal.
  for (unsigned first = 0x80; first < 0x100; ++first) {
    Bytes stream = Hex(Known("no_literal_area").packed);
    stream[4] = static_cast<std::uint8_t>(first);
    const Decoded d = Decode(stream);
    EXPECT_EQ(d.status, TCodecStatus::Ok);
    EXPECT_EQ(d.output, Bytes{stream[4]});
    EXPECT_EQ(d.consumed, Known("no_literal_area").packedSize);
  }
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
      test::AppendCountCode(bits, 65534);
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
  test::AppendCountCode(bits, 65535);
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
    TCompressor codec;
    const std::uint16_t measured = codec.PackedSize(s.data(), s.size());
    const TCodecStatus measuredStatus = codec.Status();
    Bytes dst(TCompressor::kMinDecodeBuffer, 0);
    const Result r = core::Codec().Unpack(s.data(), s.size(), dst.data(), dst.size());
    ASSERT_EQ(codec.Decompress(s.data(), s.size(), dst.data(), dst.size()), r.written) << seed;
    ASSERT_EQ(codec.Status(), measuredStatus) << seed;
    ASSERT_EQ(measured, codec.Consumed()) << seed;
    // The front counts the stream's reach into its source, each byte once.
    if (r.ok()) {
      ASSERT_EQ(r.consumed, model::ModelDecoder().Run(s, {}, false).reach) << seed;
    }
  }
}

TEST(Decompress, AgreesWithTheModelOnArbitraryAndTruncatedBytes) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    Bytes s = test::RandomBytes(4 + seed * 3, seed);
    s[0] = static_cast<std::uint8_t>(seed % 4);
    ExpectSameAsModel(s);
    ExpectSameAsModel(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(seed % s.size())));
  }
}

TEST(Decompress, AgreesWithTheModelOnPackedAndDamagedStreams) {
  // Packed streams of structured inputs, as they are and with bits flipped:
  // the decoder's fast path and careful path alike must give the model's
  // output, counts and outcome.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Bytes input = test::RandomBytes(50 + seed * 97, seed, 2 + seed % 5);
    for (std::size_t i = 0; i < input.size(); i += 40 + seed)
      input[i] = static_cast<std::uint8_t>(seed);
    const Bytes packed = test::Pack(input);
    ASSERT_FALSE(packed.empty());
    ExpectSameAsModel(packed);
    for (std::uint32_t flip = 0; flip < 6; ++flip) {
      Bytes damaged = packed;
      const std::size_t at = 4 + (seed * 7919u + flip * 104729u) % (damaged.size() - 4);
      damaged[at] ^= static_cast<std::uint8_t>(1u << (flip % 8));
      ExpectSameAsModel(damaged);
    }
  }
}

TEST(Decompress, AgreesWithTheModelOnStreamsThatWrapTheirCounters) {
  const struct {
    const char* what;
    Bytes stream;
    TCodecStatus status;
  } cases[] = {
      // A literal run longer than the literal index can count: it goes on
      // from the header.
      {"literal index wraps",
       [] {
         std::vector<int> bits;
         test::AppendCountCode(bits, 65535);
         Bytes s = Hex("FF FF FF FF");
         s.resize(65536 + 8, 0x33);
         const Bytes b = test::PackBits(bits, 1);
         std::copy(b.begin(), b.end(), s.begin() + 65537);
         return s;
       }(),
       TCodecStatus::Ok},
      // Zeros: count codes that never close and a bit stream read round and
      // round until the lap limit.
      {"bit stream wraps",
       [] {
         Bytes s = Hex("FF FF 00 02");
         s.resize(4 + 65536, 0x00);
         return s;
       }(),
       TCodecStatus::Endless},
      // Ones: 3-byte matches that step over the size twice, wrapping the
      // output length, before they land on it.
      {"output length wraps",
       [] {
         std::vector<int> bits{1, 0};
         test::AppendCountCode(bits, 2);
         Bytes s = Hex("FF FF 00 03 41");
         const Bytes b = test::PackBits(bits, 1);
         s.insert(s.end(), b.begin(), b.end());
         s.resize(s.size() + 300000, 0xFF);
         return s;
       }(),
       TCodecStatus::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAsModel(c.stream);
    TCompressor codec;
    Bytes dst(TCompressor::kMinDecodeBuffer);
    const std::uint16_t n =
        codec.Decompress(c.stream.data(), c.stream.size(), dst.data(), dst.size());
    EXPECT_EQ(codec.Status(), c.status);
    if (c.status == TCodecStatus::Ok) {
      EXPECT_EQ(n, 65535);
    }
  }
}

TEST(Decompress, AgreesWithTheModelOnShortDestinations) {
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    Bytes s = test::RandomBytes(64 + seed * 13, seed);
    s[0] = 0xFF;
    ExpectSameAsModel(s, 1 + seed * 37, static_cast<std::uint8_t>(seed));
  }
}

}  // namespace
}  // namespace vokt
