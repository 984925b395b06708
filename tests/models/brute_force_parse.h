// The smallest stream of an input, found by trying every parse: the
// yardstick for the codec's optimal parser. Slow on purpose and for small
// inputs only (a few hundred bytes); shares no code with the codec.
//
// A parse is a literal run, then any sequence of tokens in which no two
// literal runs follow each other; runs take 1 byte or more, matches 3 bytes
// or more that equal bytes starting earlier, and no token goes past the end.
// At every position every such token is tried, each run length and each
// match length. The cost of what follows a position depends only on that
// position and on whether a match came just before it, so it is worked out
// once per pair and remembered; that leaves out no parse.
//
// Sizes are counted from the format's definitions alone: a literal byte is
// 8 bits, a count code of v has a 0 and a data bit for each bit of v below
// its top bit and a closing 1, a position field is as wide as the output
// length has significant bits, a flag bit follows every match that another
// token follows, and the stream is the 4 header bytes plus the literal bytes
// and bit stream rounded up to whole bytes.
//
// Among parses of the fewest bits it returns the one a walk from the start
// picks by taking, at each token, the first that still leads to the fewest
// bits in the order: match before literal run, longer before shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vokt::model {

struct ParsedToken {
  bool isMatch = false;
  std::uint32_t length = 0;
  bool operator==(const ParsedToken&) const = default;
};

struct BruteForceResult {
  std::uint64_t bits = 0;       // literal bytes * 8 + bit-stream bits
  std::size_t streamBytes = 0;  // 4 + bits rounded up to bytes
  std::vector<ParsedToken> tokens;
};

class BruteForceParser {
 public:
  explicit BruteForceParser(const std::vector<std::uint8_t>& input) : in_(input), n_(input.size()) {
    longest_.assign(n_, 0);
    for (std::size_t i = 0; i < n_; ++i) {
      for (std::size_t from = 0; from < i; ++from) {
        std::size_t l = 0;
        while (i + l < n_ && in_[from + l] == in_[i + l]) ++l;
        if (l > longest_[i]) longest_[i] = l;
      }
    }
    memo_[0].assign(n_ + 1, kUnknown);
    memo_[1].assign(n_ + 1, kUnknown);
  }

  BruteForceResult Smallest() {
    BruteForceResult r;
    r.bits = BestRunFrom(0);
    r.streamBytes = 4 + static_cast<std::size_t>((r.bits + 7) / 8);
    // The walk: the first token, in preference order, that reaches the best.
    std::size_t at = 0;
    enum { kStart, kAfterRun, kAfterMatch } state = kStart;
    while (at < n_) {
      const std::uint64_t want = state == kStart ? BestRunFrom(at) : Best(at, state == kAfterMatch);
      const std::uint64_t flag = state == kAfterMatch ? 1 : 0;
      bool found = false;
      for (std::size_t l = longest_[at]; l >= 3 && state != kStart && !found; --l) {
        if (flag + MatchCost(at, l) + Best(at + l, true) == want) {
          r.tokens.push_back({true, static_cast<std::uint32_t>(l)});
          at += l;
          state = kAfterMatch;
          found = true;
        }
      }
      for (std::size_t m = n_ - at; m >= 1 && state != kAfterRun && !found; --m) {
        if (flag + RunCost(m) + Best(at + m, false) == want) {
          r.tokens.push_back({false, static_cast<std::uint32_t>(m)});
          at += m;
          state = kAfterRun;
          found = true;
        }
      }
      if (!found) break;  // cannot happen: some token reaches the best
    }
    return r;
  }

 private:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  static constexpr std::uint64_t kNone = std::uint64_t{1} << 40;

  static std::uint64_t SignificantBits(std::uint64_t x) {
    std::uint64_t bits = 0;
    for (; x != 0; x >>= 1) ++bits;
    return bits;
  }
  static std::uint64_t CountCodeBits(std::uint64_t v) {
    std::uint64_t bits = 1;  // the closing 1
    for (std::uint64_t below = SignificantBits(v) - 1; below > 0; --below) bits += 2;
    return bits;
  }
  std::uint64_t MatchCost(std::size_t at, std::size_t l) const {
    return SignificantBits(at) + CountCodeBits(l - 2);
  }
  static std::uint64_t RunCost(std::size_t m) { return 8 * m + CountCodeBits(m); }

  // The fewest bits for the bytes from `at` on, right after a match
  // (afterMatch) or right after a literal run.
  std::uint64_t Best(std::size_t at, bool afterMatch) {
    if (at == n_) return 0;  // the bit after a final match is not counted
    std::uint64_t& memo = memo_[afterMatch ? 1 : 0][at];
    if (memo != kUnknown) return memo;
    std::uint64_t best = kNone;
    for (std::size_t l = 3; l <= longest_[at]; ++l) {
      const std::uint64_t c = MatchCost(at, l) + Best(at + l, true);
      if (c < best) best = c;
    }
    if (afterMatch) {
      const std::uint64_t run = BestRunFrom(at);
      if (run < best) best = run;
      best += 1;  // the flag
    }
    memo = best;
    return best;
  }

  // The fewest bits from `at` on when a literal run comes first.
  std::uint64_t BestRunFrom(std::size_t at) {
    std::uint64_t best = kNone;
    for (std::size_t m = 1; at + m <= n_; ++m) {
      const std::uint64_t c = RunCost(m) + Best(at + m, false);
      if (c < best) best = c;
    }
    return best;
  }

  const std::vector<std::uint8_t>& in_;
  std::size_t n_;
  std::vector<std::size_t> longest_;
  std::vector<std::uint64_t> memo_[2];
};

inline BruteForceResult BruteForceSmallest(const std::vector<std::uint8_t>& input) {
  return BruteForceParser(input).Smallest();
}

}  // namespace vokt::model
