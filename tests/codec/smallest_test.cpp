// Smallest mode: held against a search over every parse on small inputs, and
// against the greedy packer and two independent readers on inputs of every
// size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/optimal_parser.h"
#include "codec/range_minimum.h"
#include "codec/suffix_array.h"
#include "models/brute_force_parse.h"
#include "models/model_decoder.h"
#include "models/strict_reader.h"
#include "support/bytes.h"
#include "vokt/codec.hpp"

namespace vokt {
namespace {

using test::Bytes;

Result PackInto(const Bytes& in, Bytes& out, PackMode mode) {
  out.assign(PackBound(in.size()), 0);
  const Result r = Pack(in.data(), in.size(), out.data(), out.size(), mode);
  out.resize(r.ok() ? r.written : 0);
  return r;
}

Bytes PackOrFail(const Bytes& in, PackMode mode) {
  Bytes out;
  const Result r = PackInto(in, out, mode);
  EXPECT_EQ(r.status, Status::Ok) << StatusText(r.status);
  return out;
}

// Every check a smallest stream must pass whatever its input: any reader
// that follows the format gets the input back, with nothing left over.
void ExpectSoundStream(const Bytes& in, const Bytes& stream, const std::string& what) {
  const model::StrictReadResult strict = model::StrictRead(stream);
  ASSERT_TRUE(strict.ok) << what << ": " << strict.problem;
  EXPECT_EQ(strict.output, in) << what;
  const model::Result decoded = model::ModelDecoder().Run(stream, Bytes(65536), true);
  ASSERT_EQ(decoded.outcome, model::Outcome::Ok) << what;
  ASSERT_EQ(decoded.outputLength, in.size()) << what;
  EXPECT_EQ(Bytes(decoded.dst.begin(), decoded.dst.begin() + decoded.outputLength), in) << what;
  EXPECT_EQ(decoded.consumed, stream.size()) << what;
}

// Small inputs of the kinds that exercise a parse: no repeats, few symbols,
// periods (long overlapping matches), and hand-made structure where the
// greedy choice is not the best one.
std::vector<std::pair<std::string, Bytes>> SmallInputs() {
  std::vector<std::pair<std::string, Bytes>> cases;
  const auto add = [&](std::string name, Bytes b) {
    cases.emplace_back(std::move(name), std::move(b));
  };
  for (std::uint32_t n = 1; n <= 40; ++n)
    add("random/" + std::to_string(n), test::RandomBytes(n, n));
  for (unsigned alphabet : {2u, 3u, 4u}) {
    for (std::uint32_t n = 4; n <= 160; n += 3) {
      add("alphabet" + std::to_string(alphabet) + "/" + std::to_string(n),
          test::RandomBytes(n, n * 7 + alphabet, alphabet));
    }
  }
  for (std::size_t period = 1; period <= 9; ++period) {
    for (std::size_t n : {5u, 17u, 40u, 130u, 300u}) {
      const Bytes base = test::RandomBytes(period, static_cast<std::uint32_t>(period + 100));
      Bytes b(n);
      for (std::size_t i = 0; i < n; ++i) b[i] = base[i % period];
      add("period" + std::to_string(period) + "/" + std::to_string(n), b);
      b[n / 2] ^= 0x5A;  // one break in the period
      add("period" + std::to_string(period) + "-broken/" + std::to_string(n), b);
    }
  }
  add("worked-example", test::Ascii("ABCDABCDXYXYXYABCD"));
  add("greedy-trap", test::Ascii("abcdefXbcdefghYabcdXcdefghZabcdefgh"));
  add("twenty-four", test::Ascii("ABBAAABBBBABBABABBBABBBA"));
  {
    std::string fib0 = "a", fib1 = "ab";
    while (fib1.size() < 200) {
      const std::string next = fib1 + fib0;
      fib0 = fib1;
      fib1 = next;
    }
    add("fibonacci", test::Ascii(fib1));
  }
  {
    std::string growing;  // a, ab, abc, ... one letter longer each time
    for (int len = 1; len <= 14; ++len) {
      for (int c = 0; c < len; ++c) growing += static_cast<char>('a' + c);
    }
    add("growing", test::Ascii(growing));
  }
  add("text", test::Ascii("the cat sat on the mat; the rat sat on the cat; that cat, that mat."));
  // Literal runs around the lengths where their count code grows, with a
  // repeat behind them, and repeats spread over a longer input.
  for (std::size_t n : {7u, 8u, 15u, 16u, 31u, 32u, 63u, 64u, 127u, 128u, 129u}) {
    Bytes b = test::RandomBytes(n, static_cast<std::uint32_t>(n + 500));
    const Bytes tail(b.begin(),
                     b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 9)));
    b.insert(b.end(), tail.begin(), tail.end());
    b.push_back(0x11);
    b.insert(b.end(), tail.begin(), tail.end());
    add("runs/" + std::to_string(n), b);
  }
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Bytes b = test::RandomBytes(40, seed + 900, 8);
    const Bytes noise = test::RandomBytes(200, seed + 950);
    for (std::size_t i = 0; b.size() < 240; ++i) {
      // Alternately a piece of the start again and a few new bytes.
      const std::size_t from = noise[i] % 30;
      const std::size_t len = 3 + noise[i + 1] % 12;
      for (std::size_t k = 0; k < len; ++k) b.push_back(b[from + k]);
      for (std::size_t k = 0; k < noise[i + 2] % 4; ++k) b.push_back(noise[i + 3 + k]);
    }
    add("pieces/" + std::to_string(seed), b);
  }
  return cases;
}

TEST(SmallestMode, EqualsTheSearchOverEveryParse) {
  std::size_t smaller = 0;
  for (const auto& [name, in] : SmallInputs()) {
    const Bytes stream = PackOrFail(in, PackMode::Smallest);
    const model::BruteForceResult best = model::BruteForceSmallest(in);
    EXPECT_EQ(stream.size(), best.streamBytes) << name;
    ExpectSoundStream(in, stream, name);
    // The same parse, not just the same size: the tie rule is the searched one.
    const model::StrictReadResult read = model::StrictRead(stream);
    EXPECT_EQ(read.tokens, best.tokens) << name;
    const Bytes greedy = PackOrFail(in, PackMode::Greedy);
    EXPECT_LE(stream.size(), greedy.size()) << name;
    if (stream.size() < greedy.size()) ++smaller;
  }
  // Without inputs on which the greedy parse loses, the comparison above
  // would prove little.
  EXPECT_GT(smaller, 20u);
}

// Longer inputs, where literal runs and matches run to hundreds of bytes:
// count codes of up to 23 bits, ranges of ends that span many blocks of the
// parser's tables, and run ends far apart in cost.
TEST(SmallestMode, EqualsTheSearchOverEveryParseOnLongerInputs) {
  std::vector<std::pair<std::string, Bytes>> cases;
  const std::size_t n = 2500;
  cases.emplace_back("random", test::RandomBytes(n, 61));
  for (std::size_t gap : {20u, 70u, 300u}) {
    // Random bytes with a short piece of earlier bytes now and then: matches
    // that save about what they cost, so ends far apart cost about the same.
    Bytes b = test::RandomBytes(n, static_cast<std::uint32_t>(gap + 67));
    for (std::size_t at = gap; at + 8 < n; at += gap + b[at] % gap) {
      const std::size_t from = b[at + 1] * (at / 256 + 1) % at;
      for (std::size_t k = 0; k < 3u + b[at + 2] % 3u; ++k) b[at + k] = b[from + k];
    }
    cases.emplace_back("random-repeats" + std::to_string(gap), b);
  }
  cases.emplace_back("alphabet4", test::RandomBytes(n, 62, 4));
  cases.emplace_back("alphabet16", test::RandomBytes(n, 63, 16));
  {
    // A random stretch, repeated with breaks, then its start again and again.
    Bytes b = test::RandomBytes(700, 64);
    const Bytes noise = test::RandomBytes(n, 65);
    for (std::size_t i = 0; b.size() < n; ++i) {
      const std::size_t from = noise[i] * 2;
      const std::size_t len = 3 + noise[i + 1] % 200;
      for (std::size_t k = 0; k < len && b.size() < n; ++k) b.push_back(b[from + k]);
      for (std::size_t k = 0; k < noise[i + 2] % 40 && b.size() < n; ++k)
        b.push_back(noise[i + 3 + k]);
    }
    cases.emplace_back("pieces", b);
  }
  for (std::size_t period : {1u, 3u, 37u}) {
    const Bytes base = test::RandomBytes(period, static_cast<std::uint32_t>(period + 66));
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = base[i % period];
    for (std::size_t i = 300; i < n; i += 611) b[i] ^= 0x33;
    cases.emplace_back("period" + std::to_string(period) + "-broken", b);
  }
  for (const auto& [name, in] : cases) {
    const Bytes stream = PackOrFail(in, PackMode::Smallest);
    const model::BruteForceResult best = model::BruteForceSmallest(in);
    EXPECT_EQ(stream.size(), best.streamBytes) << name;
    ExpectSoundStream(in, stream, name);
    EXPECT_EQ(model::StrictRead(stream).tokens, best.tokens) << name;
  }
}

// Inputs of every size, of kinds with long matches, short ones, and none.
TEST(SmallestMode, NeverLargerThanGreedyAndReadsBackEverywhere) {
  std::vector<std::pair<std::string, Bytes>> cases;
  for (std::size_t n : {1000u, 4096u, 20000u, 65535u}) {
    for (unsigned alphabet : {2u, 4u, 16u, 256u}) {
      cases.emplace_back("random" + std::to_string(alphabet) + "/" + std::to_string(n),
                         test::RandomBytes(n, static_cast<std::uint32_t>(n + alphabet), alphabet));
    }
    Bytes words;
    const Bytes pick = test::RandomBytes(n, static_cast<std::uint32_t>(n + 3));
    static const char* const kWords[] = {"the ",  "rom ",  "hack ", "text ", "pointer ", "fits ",
                                         "bank ", "tile ", "a ",    "of ",   "\n"};
    for (std::size_t i = 0; words.size() < n; ++i) {
      for (const char* c = kWords[pick[i % n] % 11]; *c != 0 && words.size() < n; ++c) {
        words.push_back(static_cast<std::uint8_t>(*c));
      }
    }
    cases.emplace_back("words/" + std::to_string(n), words);
    cases.emplace_back("zeros/" + std::to_string(n), Bytes(n, 0));
    Bytes ramp(n);
    for (std::size_t i = 0; i < n; ++i) ramp[i] = static_cast<std::uint8_t>(i * i / 7);
    cases.emplace_back("ramp/" + std::to_string(n), ramp);
  }
  for (const auto& [name, in] : cases) {
    Bytes greedy;
    const Result g = PackInto(in, greedy, PackMode::Greedy);
    Bytes stream;
    const Result s = PackInto(in, stream, PackMode::Smallest);
    if (g.ok()) {
      ASSERT_EQ(s.status, Status::Ok) << name;
      EXPECT_LE(stream.size(), greedy.size()) << name;
    }
    if (!s.ok()) {
      EXPECT_EQ(s.status, Status::StreamTooLong) << name;
      continue;
    }
    ExpectSoundStream(in, stream, name);

    // The destination may be exactly as long as the stream; one byte less
    // is refused and left alone.
    Bytes exact(stream.size(), 0xEE);
    const Result e = Pack(in.data(), in.size(), exact.data(), exact.size(), PackMode::Smallest);
    EXPECT_EQ(e.status, Status::Ok) << name;
    EXPECT_EQ(exact, stream) << name;
    Bytes tight(stream.size() - 1, 0xEE);
    const Result t = Pack(in.data(), in.size(), tight.data(), tight.size(), PackMode::Smallest);
    EXPECT_EQ(t.status, Status::DestinationTooSmall) << name;
    EXPECT_EQ(tight, Bytes(tight.size(), 0xEE)) << name;
  }
}

TEST(SmallestMode, PacksInputsWhoseGreedyStreamIsTooLong) {
  // Random bytes: greedy takes every chance 3-byte match, each of which
  // costs more than the literals it replaces once it splits a long run.
  const Bytes in = test::RandomBytes(65400, 11);
  Bytes greedy;
  EXPECT_EQ(PackInto(in, greedy, PackMode::Greedy).status, Status::StreamTooLong);
  Bytes stream;
  const Result s = PackInto(in, stream, PackMode::Smallest);
  ASSERT_EQ(s.status, Status::Ok) << StatusText(s.status);
  EXPECT_LE(stream.size(), kMaxPackedSize);
  ExpectSoundStream(in, stream, "random 65400");
}

// At the format's limit: a stream of 65535 bytes is written, one of 65536
// refused. Random bytes add about a byte of stream per byte of input, so
// some prefix of them gives each length; the parser tells which.
TEST(SmallestMode, WritesStreamsUpToTheLimitAndNoFurther) {
  const Bytes noise = test::RandomBytes(65535, 23);
  TOptimalParser parser;
  const auto streamOf = [&](std::size_t n) {
    parser.Parse(noise.data(), static_cast<std::uint16_t>(n));
    return parser.StreamBytes();
  };
  // The shortest prefix whose stream passes the limit.
  std::size_t fits = 65000;
  std::size_t passes = 65535;
  ASSERT_LE(streamOf(fits), kMaxPackedSize);
  ASSERT_GT(streamOf(passes), kMaxPackedSize);
  while (passes - fits > 1) {
    const std::size_t mid = (fits + passes) / 2;
    (streamOf(mid) <= kMaxPackedSize ? fits : passes) = mid;
  }
  for (std::size_t n : {fits, passes}) {
    const Bytes in(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(n));
    const std::size_t predicted = streamOf(n);
    Bytes stream;
    const Result r = PackInto(in, stream, PackMode::Smallest);
    if (predicted > kMaxPackedSize) {
      EXPECT_EQ(r.status, Status::StreamTooLong) << n;
      continue;
    }
    ASSERT_EQ(r.status, Status::Ok) << n;
    EXPECT_EQ(stream.size(), predicted);
    EXPECT_GE(stream.size(), kMaxPackedSize - 1);  // a byte of input adds at most about one
    ExpectSoundStream(in, stream, "prefix " + std::to_string(n));
  }
}

TEST(SmallestMode, SameBytesEveryTime) {
  const Bytes in = test::RandomBytes(30000, 5, 6);
  const Bytes first = PackOrFail(in, PackMode::Smallest);
  Codec codec;  // one object over several calls, another input between them
  for (int round = 0; round < 2; ++round) {
    Bytes out(PackBound(in.size()));
    const Result r = codec.Pack(in.data(), in.size(), out.data(), out.size(), PackMode::Smallest);
    ASSERT_TRUE(r.ok());
    out.resize(r.written);
    EXPECT_EQ(out, first);
    const Bytes other = test::RandomBytes(700, 9, 3);
    Bytes scratch(PackBound(other.size()));
    EXPECT_TRUE(
        codec.Pack(other.data(), other.size(), scratch.data(), scratch.size(), PackMode::Smallest)
            .ok());
  }
}

// The least value over a range, asked while the table fills from its end
// and once it is full, against a plain scan: inputs of one entry, block
// edges (16), and values rising, falling, few and scattered.
TEST(RangeMinimum, IsTheLeastOfEveryRange) {
  TRangeMinimum table;  // one object for all sizes, larger and smaller in turn
  TRangeMinimum full;   // the same, for a table asked only once it is full
  for (std::uint32_t size : {1u, 2u, 15u, 16u, 17u, 33u, 300u, 70u, 2000u}) {
    for (int kind = 0; kind < 4; ++kind) {
      const Bytes noise = test::RandomBytes(size, size * 5 + static_cast<std::uint32_t>(kind));
      std::vector<std::uint32_t> value(size);
      for (std::uint32_t j = 0; j < size; ++j) {
        value[j] = kind == 0   ? j * 3
                   : kind == 1 ? (size - j) * 7
                   : kind == 2 ? noise[j] % 3
                               : noise[j] * 1000u;
      }
      const auto least = [&](std::uint32_t x, std::uint32_t y) {
        return *std::min_element(value.begin() + x, value.begin() + y + 1);
      };
      const std::string what = std::to_string(size) + "/" + std::to_string(kind);
      // Every range from the entry just set, for the shorter ones; at most
      // 40 ends a start otherwise, the last entry always among them.
      const auto ends = [&](std::uint32_t x) {
        std::vector<std::uint32_t> ys;
        for (std::uint32_t y = x; y < size && y < x + 40; ++y) ys.push_back(y);
        for (std::uint32_t y = x + 40; y < size; y += 1u + noise[y % size] % 97u) ys.push_back(y);
        ys.push_back(size - 1);
        return ys;
      };
      table.Reset(size);
      for (std::uint32_t x = size; x-- > 0;) {
        table.Set(x, value[x]);
        for (std::uint32_t y : ends(x))
          ASSERT_EQ(table.Min(x, y), least(x, y)) << what << " " << x << ".." << y;
      }
      full.ResetForFull(size);
      for (std::uint32_t j = 0; j < size; ++j) full.Place(j, value[j]);
      full.IndexBlocks();
      for (std::uint32_t x = 0; x < size; ++x) {
        ASSERT_EQ(full.Value(x), value[x]);
        for (std::uint32_t y : ends(x))
          ASSERT_EQ(full.MinOfFull(x, y), least(x, y)) << what << " full " << x << ".." << y;
      }
    }
  }
}

// The match lengths both packers rest on: at every position the longest run
// equal to one starting earlier, a start that gives it, and an LCP entry of
// that length between the two ranks (where the greedy packer's search for
// the nearest such start begins).
TEST(PreviousFactors, AreTheLongestAtEveryPosition) {
  TPreviousFactors matches;  // one object for all, as the packers reuse it
  for (std::size_t n : {1u, 2u, 3u, 50u, 700u, 2000u}) {
    for (unsigned alphabet : {1u, 2u, 5u, 256u}) {
      const Bytes in = test::RandomBytes(n, static_cast<std::uint32_t>(n * 3 + alphabet), alphabet);
      matches.Find(in.data(), static_cast<std::uint16_t>(n), true);
      for (std::size_t p = 0; p < n; ++p) {
        std::size_t longest = 0;
        for (std::size_t s = 0; s < p; ++s) {
          std::size_t l = 0;
          while (p + l < n && in[s + l] == in[p + l]) ++l;
          longest = std::max(longest, l);
        }
        const auto at = static_cast<std::uint16_t>(p);
        ASSERT_EQ(matches.Length(at), longest) << n << "/" << alphabet << " at " << p;
        if (longest == 0) continue;
        const std::size_t s = matches.Source(at);
        ASSERT_LT(s, p);
        for (std::size_t k = 0; k < longest; ++k) ASSERT_EQ(in[s + k], in[p + k]) << p;
        const std::size_t k = matches.LcpIndex(at);
        const std::size_t lo = std::min(matches.Rank()[p], matches.Rank()[s]);
        const std::size_t hi = std::max(matches.Rank()[p], matches.Rank()[s]);
        ASSERT_GT(k, lo) << p;
        ASSERT_LE(k, hi) << p;
        ASSERT_EQ(matches.Lcp()[k], longest) << p;
      }
    }
  }
}

}  // namespace
}  // namespace vokt
