// The indexed match search against the exhaustive one: the same match at every
// position, and so the same packed bytes, on inputs built to trip an index up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <functional>
#include <string>
#include <tuple>

#include "codec/match_finder.h"
#include "codec/suffix_array.h"
#include "codec/ucompressor.h"
#include "models/colliding_keys.h"
#include "models/reference_search.h"
#include "support/bytes.h"

namespace vokt {
namespace {

using test::Bytes;

using test::Rng;

Bytes Truncated(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Each family makes an input of exactly n bytes from a seed.
struct Family {
  const char* name;
  std::function<Bytes(std::size_t n, std::uint32_t seed)> make;
};

const Family kFamilies[] = {
    {"random bytes", [](std::size_t n, std::uint32_t s) { return test::RandomBytes(n, s); }},
    {"random over 2 symbols",
     [](std::size_t n, std::uint32_t s) { return test::RandomBytes(n, s, 2); }},
    {"random over 4 symbols",
     [](std::size_t n, std::uint32_t s) { return test::RandomBytes(n, s, 4); }},
    {"one repeated byte",
     [](std::size_t n, std::uint32_t s) { return Bytes(n, static_cast<std::uint8_t>(s)); }},
    {"short period with rare flips",
     [](std::size_t n, std::uint32_t s) {
       Rng rng(s);
       const std::size_t period = 2 + s % 6;
       Bytes unit(period);
       for (auto& b : unit) b = rng.Byte();
       Bytes out(n);
       for (std::size_t i = 0; i < n; ++i) out[i] = unit[i % period];
       for (std::size_t i = 0; i < n / 97; ++i) out[rng.Below(static_cast<std::uint32_t>(n))] ^= 1;
       return out;
     }},
    {"many equal 3-byte prefixes, different continuations",
     [](std::size_t n, std::uint32_t s) {
       Rng rng(s);
       Bytes out;
       while (out.size() < n) {
         out.insert(out.end(), {0x51, 0x52, 0x53});
         out.push_back(static_cast<std::uint8_t>(rng.Below(6)));
       }
       return Truncated(out, n);
     }},
    {"shared prefix growing longer farther back",
     [](std::size_t n, std::uint32_t s) {
       // "XYZ" + the first i bytes of one fixed tail + a breaker: at each new
       // "XYZ" the longest match is farther than many shorter ones.
       Rng rng(s);
       Bytes tail(64);
       for (auto& b : tail) b = rng.Byte();
       Bytes out;
       for (std::size_t i = 0; out.size() < n; ++i) {
         out.insert(out.end(), {0x58, 0x59, 0x5A});
         const std::size_t len = (i * 7) % tail.size();
         out.insert(out.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(len));
         out.push_back(static_cast<std::uint8_t>(~tail[len]));
       }
       return Truncated(out, n);
     }},
    {"match lengths around each key length, swinging between short and long",
     [](std::size_t n, std::uint32_t s) {
       // Copies of pieces of one random block, each cut by a byte that
       // differs from the block's next one: the match at the start of a
       // piece is at least its length, and the lengths lie just below, at
       // and just above the key lengths of the chains, in an order that
       // jumps from long to short and back.
       static const std::size_t kLengths[] = {40, 3, 31, 4,  24, 2,  17,  5,  33,  6,
                                              7,  8, 9,  11, 12, 13, 15,  16, 23,  25,
                                              32, 3, 64, 4,  63, 65, 130, 3,  100, 48};
       Rng rng(s);
       Bytes block(160);
       for (auto& b : block) b = rng.Byte();
       Bytes out(block);
       for (std::size_t i = s; out.size() < n; ++i) {
         const std::size_t len = kLengths[i % std::size(kLengths)];
         const std::size_t from = rng.Below(static_cast<std::uint32_t>(block.size() - len));
         out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(from),
                    block.begin() + static_cast<std::ptrdiff_t>(from + len));
         out.push_back(static_cast<std::uint8_t>(~block[from + len]));
       }
       return Truncated(out, n);
     }},
    {"Fibonacci word",
     [](std::size_t n, std::uint32_t s) {
       std::string a(1, static_cast<char>('a' + s % 2));
       std::string b(1, static_cast<char>('b' - s % 2));
       while (b.size() < n) {
         std::string next = b + a;
         a = std::move(b);
         b = std::move(next);
       }
       return Truncated(test::Ascii(b), n);
     }},
    {"English-like text",
     [](std::size_t n, std::uint32_t s) {
       static const char* const words[] = {
           "the ",  "of ",  "and ",  "a ",      "to ",     "in ",     "is ",   "you ",
           "that ", "it ",  "he ",   "was ",    "for ",    "on ",     "are ",  "as ",
           "with ", "his ", "they ", "castle ", "dragon ", "sword. ", "Then ", "north, "};
       Rng rng(s);
       std::string text;
       while (text.size() < n) text += words[rng.Below(24)];
       return Truncated(test::Ascii(text), n);
     }},
    {"machine-code-like",
     [](std::size_t n, std::uint32_t s) {
       // Opcodes from a small set with operand bytes: absolute addresses from
       // a few pages, small immediates, branch offsets.
       Rng rng(s);
       static const std::uint8_t ops[] = {0xA9, 0x8D, 0xAD, 0x20, 0x4C, 0xD0,
                                          0xF0, 0x60, 0xE8, 0xC8, 0x85, 0xA5};
       Bytes out;
       while (out.size() < n) {
         const std::uint8_t op = ops[rng.Below(sizeof ops)];
         out.push_back(op);
         if (op == 0x8D || op == 0xAD || op == 0x20 || op == 0x4C) {
           out.push_back(static_cast<std::uint8_t>(rng.Below(16) * 4));
           out.push_back(static_cast<std::uint8_t>(0x80 + rng.Below(4)));
         } else if (op != 0x60 && op != 0xE8 && op != 0xC8) {
           out.push_back(static_cast<std::uint8_t>(rng.Below(8)));
         }
       }
       return Truncated(out, n);
     }},
    {"4 bpp tiles",
     [](std::size_t n, std::uint32_t s) {
       // 8x8 tiles of 32 bytes (two bytes per row for planes 0/1, then 2/3)
       // drawn from a few row patterns, some tiles repeated or flipped.
       Rng rng(s);
       Bytes rows(12);
       for (auto& b : rows) b = rng.Byte();
       Bytes out;
       while (out.size() < n) {
         if (out.size() >= 32 && rng.Below(3) == 0) {
           const std::size_t tiles = out.size() / 32;
           const std::size_t from = rng.Below(static_cast<std::uint32_t>(tiles)) * 32;
           for (std::size_t i = 0; i < 32; ++i) out.push_back(out[from + i]);
           continue;
         }
         for (int i = 0; i < 32; ++i) out.push_back(rows[rng.Below(12)] & (i < 16 ? 0xFF : 0x0F));
       }
       return Truncated(out, n);
     }},
    {"blank background with rare marks",
     [](std::size_t n, std::uint32_t s) {
       // One 16-bit entry repeated (the sky of a level map), with an entry
       // from a few marks here and there: every key that lies in the
       // background has a chain as long as the input, and a match is told
       // from its rivals only by where its marks fall.
       Rng rng(s);
       Bytes out;
       while (out.size() < n) {
         const bool mark = rng.Below(40) == 0;
         out.push_back(mark ? static_cast<std::uint8_t>(0x20 + rng.Below(3)) : 0x01);
         out.push_back(0x04);
       }
       return Truncated(out, n);
     }},
    {"tile map",
     [](std::size_t n, std::uint32_t s) {
       // 16-bit little-endian entries: runs of one tile, ascending rows of
       // tiles, and attribute bits.
       Rng rng(s);
       Bytes out;
       std::uint16_t tile = 0;
       while (out.size() < n) {
         const std::uint32_t run = 1 + rng.Below(12);
         const bool ascending = rng.Below(2) == 0;
         const std::uint16_t attr = static_cast<std::uint16_t>(rng.Below(4) << 10);
         if (rng.Below(4) == 0) tile = static_cast<std::uint16_t>(rng.Below(512));
         for (std::uint32_t i = 0; i < run; ++i) {
           const std::uint16_t e = static_cast<std::uint16_t>(tile | attr);
           out.push_back(static_cast<std::uint8_t>(e & 0xFF));
           out.push_back(static_cast<std::uint8_t>(e >> 8));
           if (ascending) tile = static_cast<std::uint16_t>((tile + 1) & 0x3FF);
         }
       }
       return Truncated(out, n);
     }},
    {"overlapping pieces of a 20-letter block",
     [](std::size_t n, std::uint32_t s) {
       // Pieces of 3 to 19 bytes cut from nearby places of one block over a
       // small alphabet: short matches everywhere, each with many rivals.
       const Bytes words = test::RandomBytes(300, 5, 20);
       Bytes out;
       for (std::uint32_t i = 0; out.size() < n; ++i) {
         const std::size_t at = (i * 131u + s) % 280u;
         out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(at),
                    words.begin() + static_cast<std::ptrdiff_t>(at + 3 + i % 17));
       }
       return Truncated(out, n);
     }},
    {"random over 2 to 6 symbols",
     [](std::size_t n, std::uint32_t s) { return test::RandomBytes(n, s, 2 + s % 5); }},
};

// Work allowances for the hash chains, from "never hand over" to "hand over
// at the first candidate": each moves the switch to the suffix array to a
// different place, and none may change an answer.
struct Allowance {
  const char* name;
  std::uint32_t perPosition;
  std::uint32_t slack;
};
constexpr std::uint32_t kUnlimited = 0xFFFFFFFFu;
const Allowance kAllowances[] = {
    {"the default allowance", TMatchFinder::kWorkPerPosition, TMatchFinder::kWorkSlack},
    {"chains only", kUnlimited, kUnlimited},
    {"suffix array from the first candidate", 0, 0},
    {"suffix array after 40 units", 0, 40},
    {"suffix array after 700 units", 0, 700},
    {"one unit per position", 1, 0},
};

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// Asks `finder` for each of `positions` (ascending) and compares with the
// exhaustive answers `want`. Returns the index into positions of the first
// answer given after the hand-over to the suffix array, or kNever.
std::size_t ExpectAnswers(TMatchFinder& finder, const Bytes& input,
                          const std::vector<std::uint32_t>& positions,
                          const std::vector<test::ReferenceMatch>& want) {
  const auto size = static_cast<std::uint16_t>(input.size());
  finder.Start(input.data(), size);
  std::size_t handOver = kNever;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::uint32_t p = positions[i];
    const TMatchCandidate got = finder.At(static_cast<std::uint16_t>(p));
    if (handOver == kNever && finder.Indexed()) handOver = i;
    EXPECT_EQ(got.Len >= 3, want[i].Usable) << "at " << p << " of " << size;
    if (want[i].Usable) {
      EXPECT_EQ(got.Len, want[i].Len) << "at " << p << " of " << size;
      EXPECT_EQ(got.Pos, want[i].Pos) << "at " << p << " of " << size;
    }
    if (::testing::Test::HasFailure()) return handOver;
  }
  return handOver;
}

// The finder's answer at each of `positions` against the exhaustive search,
// under every allowance. Also checks that the allowances do what they say:
// chains alone never hand over, and a zero allowance hands over at the first
// usable match at the latest.
void ExpectSameMatches(const Bytes& input, std::vector<std::uint32_t> positions) {
  std::sort(positions.begin(), positions.end());
  std::vector<test::ReferenceMatch> want;
  bool anyUsable = false;
  for (const std::uint32_t p : positions) {
    want.push_back(
        test::ReferenceFindMatch(input.data(), static_cast<std::uint32_t>(input.size()), p));
    anyUsable = anyUsable || want.back().Usable;
  }
  TMatchFinder finder;
  for (const Allowance& a : kAllowances) {
    SCOPED_TRACE(a.name);
    finder.SetWorkLimit(a.perPosition, a.slack);
    const std::size_t handOver = ExpectAnswers(finder, input, positions, want);
    if (::testing::Test::HasFailure()) return;
    if (a.perPosition == kUnlimited) {
      EXPECT_EQ(handOver, kNever);
    }
    if (a.perPosition == 0 && a.slack == 0 && anyUsable) {
      EXPECT_NE(handOver, kNever);
    }
  }
}

std::vector<std::uint32_t> AllPositions(std::size_t n) {
  std::vector<std::uint32_t> all(n);
  for (std::uint32_t p = 0; p < n; ++p) all[p] = p;
  return all;
}

void ExpectSamePackedBytes(const Bytes& input) {
  const Bytes want =
      test::ReferenceEncoder().Compress(input.data(), static_cast<std::uint32_t>(input.size()));
  TCodecStatus status{};
  const Bytes got = test::Pack(input, &status);
  if (want.size() > TCompressor::kMaxStreamSize) {
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(status, TCodecStatus::StreamTooLong);
  } else {
    ASSERT_EQ(status, TCodecStatus::Ok);
    ASSERT_EQ(test::ToHex(got), test::ToHex(want));
  }
}

// The exhaustive comparisons take seconds over all families, so each family
// is a test of its own (named after it): CTest runs them side by side, and a
// failure names its family.
class EachFamily : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Family& family() const { return kFamilies[GetParam()]; }
};

// "short period with rare flips" -> "ShortPeriodWithRareFlips".
std::string TestName(const char* words) {
  std::string name;
  bool capital = true;
  for (const char* c = words; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (std::isalnum(u) == 0) {
      capital = true;
      continue;
    }
    name += capital ? static_cast<char>(std::toupper(u)) : *c;
    capital = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(MatchFinder, EachFamily,
                         ::testing::Range<std::size_t>(0, std::size(kFamilies)),
                         [](const ::testing::TestParamInfo<std::size_t>& each) {
                           return TestName(kFamilies[each.param].name);
                         });

TEST_P(EachFamily, AgreesWithTheExhaustiveSearchAtEveryPositionOfSmallInputs) {
  const Family& f = family();
  for (std::size_t n = 1; n <= 48; ++n) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
      ExpectSameMatches(f.make(n, seed), AllPositions(n));
  }
  for (std::size_t n : {63u, 64u, 100u, 255u, 256u, 257u, 700u, 1500u, 2500u}) {
    SCOPED_TRACE(n);
    ExpectSameMatches(f.make(n, static_cast<std::uint32_t>(n)), AllPositions(n));
  }
}

// The largest inputs cost the most: a test for each family at each size.
class EachFamilyAtLargeSizes
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

INSTANTIATE_TEST_SUITE_P(
    MatchFinder, EachFamilyAtLargeSizes,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kFamilies)),
                       ::testing::Values<std::size_t>(40000, 65535)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& each) {
      return TestName(kFamilies[std::get<0>(each.param)].name) + "_" +
             std::to_string(std::get<1>(each.param));
    });

TEST_P(EachFamilyAtLargeSizes, AgreesWithTheExhaustiveSearchOnTheLargestInputs) {
  // Every position would cost the reference seconds; take a spread of
  // positions, the ones around powers of two, and the last ones, where the
  // end of the input cuts matches short.
  const auto [family, n] = GetParam();
  std::vector<std::uint32_t> positions;
  for (std::uint32_t p = 1; p < n; p += 4999) positions.push_back(p);
  for (std::uint32_t p : {255u, 256u, 4095u, 4096u, 32767u, 32768u}) positions.push_back(p);
  for (std::uint32_t p = static_cast<std::uint32_t>(n) - 12; p < n; ++p) positions.push_back(p);
  ExpectSameMatches(kFamilies[family].make(n, 11), positions);
}

TEST(MatchFinder, AgreesWithTheExhaustiveSearchWhereTheGreedyEncoderAsks) {
  // The encoder skips the inside of every match, so the chains see long
  // stretches of positions that were never asked; under every allowance.
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    for (std::size_t n : {700u, 6000u}) {
      SCOPED_TRACE(n);
      const Bytes input = f.make(n, static_cast<std::uint32_t>(n) + 7);
      std::vector<std::uint32_t> asked;
      for (std::uint32_t p = 0; p < n;) {
        asked.push_back(p);
        const test::ReferenceMatch m =
            test::ReferenceFindMatch(input.data(), static_cast<std::uint32_t>(n), p);
        p += m.Usable ? m.Len : 1u;
      }
      ExpectSameMatches(input, asked);
    }
  }
}

TEST(Compress, PacksTheSameBytesAsTheExhaustiveEncoder) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    for (std::size_t n : {1u, 2u, 3u, 5u, 9u, 17u, 33u, 200u, 1024u, 3000u, 6000u}) {
      for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(n);
        ExpectSamePackedBytes(f.make(n, seed * 31 + static_cast<std::uint32_t>(n)));
      }
    }
  }
}

// Inputs the reference packs quickly even at full size: few positions to
// search, since long matches cover almost everything. Each takes the
// reference seconds, so each is a test of its own.
struct LargeInput {
  const char* name;
  std::function<Bytes()> make;
};

Bytes Periodic(std::size_t period) {
  Bytes b(65535);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i % period) * 37);
  return b;
}

const LargeInput kLargeRepetitiveInputs[] = {
    {"zeros", [] { return Bytes(65535, 0x00); }},
    {"period 2", [] { return Periodic(2); }},
    {"period 3", [] { return Periodic(3); }},
    {"period 7", [] { return Periodic(7); }},
    {"period 64", [] { return Periodic(64); }},
    {"a random block repeated with a changed byte each time",
     [] {
       const Bytes block = test::RandomBytes(4096, 3);
       Bytes b;
       for (std::uint8_t i = 0; b.size() < 65535; ++i) {
         b.insert(b.end(), block.begin(), block.end());
         b[b.size() - 1 - i * 13u] ^= 0x40;
       }
       return Truncated(b, 65535);
     }},
};

class EachLargeRepetitiveInput : public ::testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Compress, EachLargeRepetitiveInput,
                         ::testing::Range<std::size_t>(0, std::size(kLargeRepetitiveInputs)),
                         [](const ::testing::TestParamInfo<std::size_t>& each) {
                           return TestName(kLargeRepetitiveInputs[each.param].name);
                         });

TEST_P(EachLargeRepetitiveInput, PacksTheSameBytesAsTheExhaustiveEncoder) {
  const Bytes input = kLargeRepetitiveInputs[GetParam()].make();
  ASSERT_EQ(input.size(), 65535u);
  ExpectSamePackedBytes(input);
}

TEST(MatchFinder, HandsOverInTheMiddleOfASearchWithoutChangingAnAnswer) {
  // A long input with many equal 3-byte prefixes: its chains grow with the
  // position, so a small allowance runs out part-way, and every answer after
  // that comes from the suffix array.
  for (const Family& f : kFamilies) {
    if (std::string(f.name) != "many equal 3-byte prefixes, different continuations") continue;
    const Bytes input = f.make(6000, 5);
    const std::vector<std::uint32_t> positions = AllPositions(input.size());
    std::vector<test::ReferenceMatch> want;
    for (const std::uint32_t p : positions) {
      want.push_back(
          test::ReferenceFindMatch(input.data(), static_cast<std::uint32_t>(input.size()), p));
    }
    TMatchFinder finder;
    for (const std::uint32_t slack : {100u, 2000u, 20000u}) {
      SCOPED_TRACE(slack);
      finder.SetWorkLimit(0, slack);
      const std::size_t handOver = ExpectAnswers(finder, input, positions, want);
      ASSERT_FALSE(::testing::Test::HasFailure());
      EXPECT_GT(handOver, 10u);
      EXPECT_LT(handOver, positions.size() - 10);
    }
  }
}

TEST(MatchFinder, HandsOverOnKeysThatCollideInItsHashWithoutChangingAnAnswer) {
  // For each key length, keys that all fall into 64 entries of its head
  // table: chains of positions that only hash alike. Under every allowance
  // the answers where the encoder asks must stay the exhaustive ones; under
  // the default one, the 3- to 5-byte keys, whose chains the walks meet at
  // (nearly) every key once that key length is in use, must run it out and
  // hand over: the chains must not stay quadratic on such input. (The 3-byte
  // key is always in use; a longer one may never be, when the chains of the
  // shorter keys answer the walks for less than linking it would cost.)
  constexpr std::size_t kSize = 12000;
  for (std::size_t level = 0; level < TMatchFinder::kLevels; ++level) {
    SCOPED_TRACE(TMatchFinder::kKeyLength[level]);
    const Bytes input = test::CollidingKeys(kSize, level, 64, level + 1);
    ASSERT_EQ(input.size(), kSize);
    std::vector<std::uint32_t> asked;
    for (std::uint32_t p = 0; p < kSize;) {
      asked.push_back(p);
      const test::ReferenceMatch m = test::ReferenceFindMatch(input.data(), kSize, p);
      p += m.Usable ? m.Len : 1u;
    }
    ExpectSameMatches(input, asked);
    if (::testing::Test::HasFailure()) return;
    if (TMatchFinder::kKeyLength[level] <= 5) {
      TMatchFinder finder;
      finder.Start(input.data(), kSize);
      for (const std::uint32_t p : asked) finder.At(static_cast<std::uint16_t>(p));
      EXPECT_TRUE(finder.Indexed() || (level != 0 && !finder.KeyInUse(level)));
    }
  }
}

// The suffix array and LCP array against sorting the suffixes by comparison
// and measuring each neighbouring pair, on the families (runs, short
// periods, few symbols and the Fibonacci word take induced sorting through
// several levels of recursion).
TEST(SuffixArray, SortsTheSuffixesAndMeasuresTheirCommonPrefixes) {
  TSuffixSorter sorter;  // one sorter throughout: its kept scratch must not leak between inputs
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 31u, 64u, 255u, 1000u, 4097u}) {
      SCOPED_TRACE(n);
      const Bytes s = f.make(n, static_cast<std::uint32_t>(n) + 3);
      const auto size = static_cast<std::uint16_t>(n);
      std::vector<std::uint16_t> want(n);
      for (std::size_t i = 0; i < n; ++i) want[i] = static_cast<std::uint16_t>(i);
      std::sort(want.begin(), want.end(), [&](std::uint16_t a, std::uint16_t b) {
        return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
      });
      std::vector<std::uint16_t> sa(n), rank(n), plcp(n), lcp(n);
      sorter.Sort(s.data(), size, sa.data());
      ASSERT_EQ(sa, want);
      BuildLcpArray(s.data(), size, sa.data(), rank.data(), plcp.data(), lcp.data());
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(rank[sa[i]], i);
        std::size_t common = 0;
        if (i > 0) {
          while (sa[i] + common < n && sa[i - 1] + common < n &&
                 s[sa[i] + common] == s[sa[i - 1] + common]) {
            ++common;
          }
        }
        ASSERT_EQ(lcp[i], common) << "rank " << i;
      }
    }
  }
}

TEST(MatchFinder, StartsAfreshForEachInput) {
  // One finder over two inputs: nothing of the first (chains, or the index
  // it handed over to) may leak into the second.
  for (const Allowance& a : kAllowances) {
    SCOPED_TRACE(a.name);
    TMatchFinder finder;
    finder.SetWorkLimit(a.perPosition, a.slack);
    const Bytes first = Bytes(300, 0x41);
    const Bytes second = test::Ascii("abcXabc");
    finder.Start(first.data(), 300);
    EXPECT_EQ(finder.At(1).Len, 299);
    EXPECT_EQ(finder.At(150).Pos, 149);
    finder.Start(second.data(), 7);
    for (std::uint16_t p = 0; p < 4; ++p) EXPECT_LT(finder.At(p).Len, 3) << p;
    EXPECT_EQ(finder.At(4).Len, 3);
    EXPECT_EQ(finder.At(4).Pos, 0);
    EXPECT_EQ(finder.At(4).Len, 3) << "asked twice";
  }
}

}  // namespace
}  // namespace vokt
