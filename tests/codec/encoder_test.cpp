// Packing byte for byte, round trips, and the inputs Compress refuses.
#include <gtest/gtest.h>

#include <string>

#include "codec/ucompressor.h"
#include "support/bytes.h"
#include "support/known_streams.h"

namespace vokt {
namespace {

using test::Ascii;
using test::Bytes;
using test::Hex;
using test::kKnownStreams;
using test::Known;
using test::KnownStream;
using test::Pack;
using test::ToHex;

// Decodes with a fresh codec into a full kMinDecodeBuffer, then cuts the buffer to the count
// Decompress returns. A bad status is recorded without stopping, so the caller still gets bytes to
// compare. PackedSize runs only when asked for, and first, so the status checked is the one left
// by decoding.
Bytes Unpack(const Bytes& stream, std::uint16_t* consumed = nullptr) {
  TCompressor codec;
  Bytes dst(TCompressor::kMinDecodeBuffer);
  if (consumed != nullptr) *consumed = codec.PackedSize(stream.data(), stream.size());
  const std::uint16_t n = codec.Decompress(stream.data(), stream.size(), dst.data(), dst.size());
  EXPECT_EQ(codec.Status(), TCodecStatus::Ok);
  dst.resize(n);
  return dst;
}

TEST(Compress, PacksTheKnownExamplesByteForByte) {
  int examples = 0;
  for (const KnownStream& k : kKnownStreams) {
    if (k.plain == nullptr) continue;
    SCOPED_TRACE(k.what);
    TCodecStatus status{};
    EXPECT_EQ(ToHex(Pack(Hex(k.plain), &status)), ToHex(Hex(k.packed)));
    EXPECT_EQ(status, TCodecStatus::Ok);
    ++examples;
  }
  // Without a floor on the count, a table whose entries were all skipped would pass with nothing
  // compared.
  EXPECT_GE(examples, 10);
}

// The measured count is not always the stream's length: here PackedSize gives 14 for 15 bytes,
// while decoding all 15 restores the input. Cutting a stream to that count would drop its last
// byte.
TEST(Compress, StreamEndingInTheTrailingBitMeasuresOneByteShort) {
  const KnownStream& k = Known("final_80");
  const Bytes input = Hex(k.plain);
  const Bytes stream = Pack(input);
  ASSERT_EQ(stream.size(), 15u);
  std::uint16_t consumed = 0;
  EXPECT_EQ(Unpack(stream, &consumed), input);
  EXPECT_EQ(consumed, 14);
}

// The sizes sit on both sides of the steps: 255 takes 8 bits and 256 takes 9, 32767 takes 15 and
// 32768 takes 16.
TEST(Compress, PositionFieldWidensAtPowersOfTwo) {
  // A block of distinct bytes, then a repeat of its start from position p:
  // the match at p must be written with BitWidth(p) bits, which the decoder
  // reads back only if both sides agree on the width.
  for (std::size_t p : {255u, 256u, 257u, 511u, 512u, 32767u, 32768u, 40000u}) {
    SCOPED_TRACE(p);
    Bytes input = test::RandomBytes(p, static_cast<std::uint32_t>(p));
    input.insert(input.end(), input.begin(), input.begin() + 8);
    EXPECT_EQ(Unpack(Pack(input)), input);
  }
}

TEST(Compress, RoundTripsRandomAndStructuredInputs) {
  std::vector<Bytes> inputs;
  // Sizes 1 and 2 are too short for a 3-byte match, so they must come back from literals alone.
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 31u, 100u, 1000u, 4096u, 20000u}) {
    inputs.push_back(test::RandomBytes(n, static_cast<std::uint32_t>(n)));
    inputs.push_back(test::RandomBytes(n, static_cast<std::uint32_t>(n) + 7, 3));
    inputs.push_back(Bytes(n, 0x5A));
  }
  std::string text;
  while (text.size() < 30000) text += "The quick brown fox jumps over the lazy dog. ";
  inputs.push_back(Ascii(text));
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    ASSERT_EQ(Unpack(Pack(input)), input);
  }
}

TEST(Compress, PacksTheLargestInputWhole) {
  const Bytes input(65535, 0x00);
  const Bytes stream = Pack(input);
  // Pack gives back an empty vector when it refuses, so stop before decoding nothing.
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(Unpack(stream), input);
}

TEST(Compress, RefusesEmptyInput) {
  TCodecStatus status{};
  EXPECT_TRUE(Pack(Bytes{}, &status).empty());
  EXPECT_EQ(status, TCodecStatus::EmptyInput);
}

TEST(Compress, RefusesStreamsLongerThanTheFormatAllows) {
  // Incompressible data close to the limit packs to more than 65535 bytes.
  TCodecStatus status{};
  EXPECT_TRUE(Pack(test::RandomBytes(65535, 99), &status).empty());
  EXPECT_EQ(status, TCodecStatus::StreamTooLong);
  // ... and a small destination is never overrun.
  const Bytes input = test::RandomBytes(1000, 5);
  TCompressor codec;
  // The codec is told of 600 bytes, and the 16 beyond them are guards that must keep 0xCC. The
  // first 600 are left unchecked.
  Bytes dst(600 + 16, 0xCC);
  EXPECT_EQ(codec.Compress(input.data(), dst.data(), 1000, 600), 0);
  EXPECT_EQ(codec.Status(), TCodecStatus::StreamTooLong);
  for (std::size_t i = 600; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCC) << i;
}

TEST(Compress, OneObjectServesCallsInTurn) {
  TCompressor codec;
  Bytes dst(TCompressor::kMaxStreamSize);
  const Bytes first = test::RandomBytes(500, 1, 4);
  const KnownStream& k = Known("four_equal");
  const Bytes second = Hex(k.plain);
  // This result is ignored: the call is there to leave used scratch in the codec and old bytes in
  // dst.
  codec.Compress(first.data(), dst.data(), 500, dst.size());
  const std::uint16_t n = codec.Compress(second.data(), dst.data(), 4, dst.size());
  // Cutting to n keeps leftovers of the first stream out of the comparison.
  dst.resize(n);
  EXPECT_EQ(ToHex(dst), ToHex(Hex(k.packed)));
}

}  // namespace
}  // namespace vokt
