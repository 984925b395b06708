// The codec against the plain model decoder and the step-by-step reference
// encoder the fuzzers use, on inputs too long or too rare for a fuzzer to
// build by chance: literal areas past 65532 bytes, bit streams that wrap,
// output lengths that wrap until the lap limit, short destinations.
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "models/model_decoder.h"
#include "models/reference_search.h"
#include "codec/ucompressor.h"

namespace vokt {
namespace {

using test::Bytes;
using test::Hex;
using test::RandomBytes;

model::Outcome AsOutcome(TCodecStatus s) {
  switch (s) {
    case TCodecStatus::Ok: return model::Outcome::Ok;
    case TCodecStatus::CutShort: return model::Outcome::CutShort;
    case TCodecStatus::Endless: return model::Outcome::Endless;
    case TCodecStatus::OutputFull: return model::Outcome::OutputFull;
    default: ADD_FAILURE() << "encoder status from the decoder"; return model::Outcome::Ok;
  }
}

// Decodes with both and compares everything the caller can see.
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

void CountCode(std::vector<int>& bits, std::uint32_t v) {
  int top = 31;
  while (top > 0 && ((v >> top) & 1) == 0) --top;
  for (int i = top - 1; i >= 0; --i) {
    bits.push_back(0);
    bits.push_back(static_cast<int>((v >> i) & 1));
  }
  bits.push_back(1);
}

TEST(ModelDecoder, DecodesTheDocumentedStreams) {
  // Without this the comparisons below would prove nothing.
  const struct {
    const char* stream;
    const char* output;
    std::uint16_t consumed;
  } cases[] = {
      {"00 12 00 08 41 42 43 44 58 59 08 23 06 86",
       "41 42 43 44 41 42 43 44 58 59 58 59 58 59 41 42 43 44", 14},
      {"00 03 00 05 58 59 5A 40", "58 59 5A", 8},
      {"00 01 00 03 51 00", "51", 6},
      {"00 05 00 04 41 42 23", "41 42 41 42 41 42 41", 7},
      {"00 09 00 03 41 92", "41 41 41 41 41 41 41 41 41", 6},
      {"00 05 00 04 41 42 27 C0", "41 42 41 42 41", 7},
      {"00 00 00 02 80 00", "80", 6},
      {"00 06 00 04 41 42 31", "41 42 5A 5A 5A 5A", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    const Bytes src = Hex(c.stream);
    model::ModelDecoder m;
    const model::Result r = m.Run(src, Bytes(TCompressor::kMinDecodeBuffer, 0x5A), true);
    EXPECT_EQ(r.outcome, model::Outcome::Ok);
    const Bytes expect = Hex(c.output);
    ASSERT_EQ(r.outputLength, expect.size());
    EXPECT_EQ(test::ToHex(Bytes(r.dst.begin(), r.dst.begin() + r.outputLength)),
              test::ToHex(expect));
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(m.Run(src, {}, false).consumed, c.consumed);
  }
}

TEST(ReferenceEncoder, PacksTheDocumentedExamples) {
  const struct {
    const char* input;
    const char* stream;
  } cases[] = {
      {"abcabcXabcabcabc", "00 10 00 06 61 62 63 58 65 01 D6"},
      {"ABCDABCDXYXYXYABCD", "00 12 00 08 41 42 43 44 58 59 08 23 06 86"},
      {"ABBAAABBBBABBABABBBABBBA", "00 18 00 07 41 42 42 41 41 18 C7 83 53 7B 80"},
      {"A", "00 01 00 03 41 80"},
      {"AB", "00 02 00 04 41 42 20"},
      {"aaa", "00 03 00 05 61 61 61 60"},
      {"aaaa", "00 04 00 03 61 B0"},
      {"aaaaaaaaaa", "00 0A 00 03 61 97"},
      {"abxab", "00 05 00 07 61 62 78 61 62 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Bytes input = test::Ascii(c.input);
    const Bytes packed =
        test::ReferenceEncoder().Compress(input.data(), static_cast<std::uint32_t>(input.size()));
    EXPECT_EQ(test::ToHex(packed), test::ToHex(Hex(c.stream)));
  }
}

TEST(Decompress, AgreesWithTheModelOnArbitraryAndTruncatedBytes) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    Bytes s = RandomBytes(4 + seed * 3, seed);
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
    Bytes input = RandomBytes(50 + seed * 97, seed, 2 + seed % 5);
    for (std::size_t i = 0; i < input.size(); i += 40 + seed) input[i] = static_cast<std::uint8_t>(seed);
    TCompressor packer;
    Bytes packed(TCompressor::kMaxStreamSize);
    packed.resize(packer.Compress(input.data(), packed.data(),
                                  static_cast<std::uint16_t>(input.size()), packed.size()));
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
      {"literal index wraps", [] {
         std::vector<int> bits;
         CountCode(bits, 65535);
         Bytes s = Hex("FF FF FF FF");
         s.resize(65536 + 8, 0x33);
         const Bytes b = test::PackBits(bits, 1);
         std::copy(b.begin(), b.end(), s.begin() + 65537);
         return s;
       }(), TCodecStatus::Ok},
      // Zeros: count codes that never close and a bit stream read round and
      // round until the lap limit.
      {"bit stream wraps", [] {
         Bytes s = Hex("FF FF 00 02");
         s.resize(4 + 65536, 0x00);
         return s;
       }(), TCodecStatus::Endless},
      // Ones: 3-byte matches that step over the size twice, wrapping the
      // output length, before they land on it.
      {"output length wraps", [] {
         std::vector<int> bits{1, 0};
         CountCode(bits, 2);
         Bytes s = Hex("FF FF 00 03 41");
         const Bytes b = test::PackBits(bits, 1);
         s.insert(s.end(), b.begin(), b.end());
         s.resize(s.size() + 300000, 0xFF);
         return s;
       }(), TCodecStatus::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAsModel(c.stream);
    TCompressor codec;
    Bytes dst(TCompressor::kMinDecodeBuffer);
    const std::uint16_t n = codec.Decompress(c.stream.data(), c.stream.size(), dst.data(), dst.size());
    EXPECT_EQ(codec.Status(), c.status);
    if (c.status == TCodecStatus::Ok) {
      EXPECT_EQ(n, 65535);
    }
  }
}

TEST(Decompress, AgreesWithTheModelOnShortDestinations) {
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    Bytes s = RandomBytes(64 + seed * 13, seed);
    s[0] = 0xFF;
    ExpectSameAsModel(s, 1 + seed * 37, static_cast<std::uint8_t>(seed));
  }
}

TEST(Compress, GivesTheReferenceEncodersBytes) {
  const Bytes words = RandomBytes(300, 5, 20);
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    const std::size_t n = 1 + seed * 47;
    Bytes input;
    switch (seed % 3) {
      case 0: input = RandomBytes(n, seed, 2 + seed % 5); break;
      case 1: input = RandomBytes(n, seed); break;
      default:
        for (std::uint32_t i = 0; input.size() < n; ++i) {
          const std::size_t at = (i * 131u + seed) % 280u;
          input.insert(input.end(), words.begin() + static_cast<std::ptrdiff_t>(at),
                       words.begin() + static_cast<std::ptrdiff_t>(at + 3 + i % 17));
        }
        input.resize(n);
    }
    TCompressor codec;
    Bytes dst(TCompressor::kMaxStreamSize);
    dst.resize(codec.Compress(input.data(), dst.data(), static_cast<std::uint16_t>(n), dst.size()));
    ASSERT_EQ(codec.Status(), TCodecStatus::Ok);
    EXPECT_TRUE(test::ReferenceEncoder().Compress(input.data(), static_cast<std::uint32_t>(n)) ==
                dst)
        << "packed bytes differ";
  }
}

}  // namespace
}  // namespace vokt
