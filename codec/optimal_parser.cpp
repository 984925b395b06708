// Optimal parsing: the fewest bytes a stream of the input can have.
//
// Cost model. A stream is the 4-byte header, the literal area and the bit
// stream, the last two in whole bytes: 4 + ceil(B / 8) bytes, where B counts
// 8 bits per literal byte and every bit of the bit stream. So the stream with
// the fewest bits is one with the fewest bytes, and bits are what is summed:
//
//   literal run of n bytes   8n + count code of n
//   match of l bytes at i    BitWidth(i) + count code of l - 2
//   flag after a match       1, whenever a token follows
//
// where i is the output length before the match and the count code of v has
// 2 * BitWidth(v) - 1 bits. The bit after the final match is read by no
// decoder and is left out of B: when the stream's last bit would start a new
// byte, that byte is not written (smallest.cpp puts the bit in where it
// falls into the padding of a byte that is written anyway).
//
// Three facts make this a shortest-path problem over positions 0..n.
//   * The position field depends on i alone, not on where the match copies
//     from. Every length from 3 up to the longest match at i is available
//     there (a shorter copy from the same start), so the longest length
//     (the longest previous factor, suffix_array.h) tells every match at i.
//   * The cost of the rest of a stream from position i depends only on i and
//     on what the last token was: after a literal run a match must come, with
//     no flag; after a match a flag comes, then a match or a literal run.
//   * Nothing else carries over: token costs do not depend on earlier tokens.
//
// The dynamic programme. From the end back to 0, for every position i < n:
//
//   Match[i] = BitWidth(i) + min over 3 <= l <= longest(i) of
//                  count(l - 2) + After[i + l]
//   Run[i]   = min over 1 <= m <= n - i of 8m + count(m) + Match[i + m]
//   After[i] = 1 + min(Match[i], Run[i])
//
// with Match[n] = After[n] = 0 (the stream may end after either kind of
// token, and the flag after the last match is not counted) and Match[i]
// infinite where no match of 3 bytes starts. A stream begins with a literal
// run, so the answer is Run[0]. Match[i] is the cost from i when the token
// before was a literal run, After[i] when it was a match. Every parse of the
// input is a path through these states, and every path is a parse, so the
// least cost is exact, not an estimate.
//
// Matches in O(log n) a position. Taken as written, Match[i] looks at every
// length up to the longest: quadratic on long repeats. But the count code
// takes only 16 lengths, one per BitWidth of its value, and for the lengths
// l of one code length c (l - 2 from 2^(c-1) to 2^c - 1) the cost is
//
//   2c - 1 + After[i + l],
//
// so the best match of that code length ends where After is least over the
// range i + 2^(c-1) + 2 .. i + 2^c + 1, cut at i + longest(i). A table
// filled from the end (range_minimum.h) answers each such range in constant
// time, whatever the order they are asked in, so the code lengths are taken
// from the longest down and most of them are never asked: every shorter
// code length costs at least 1 bit plus the least After over the ends it
// can reach, which are all of i + 3 .. i + 2^(c-1) + 1, one more range,
// asked before each code length below the longest. On inputs with long
// repeats the longest match is nearly always the best, and that bound ends
// the search at three ranges a position instead of 16.
// The bound is exact: when it is no less than the best so far, no shorter
// code length can cost less, and only a lower cost would make one the
// choice (see Ties).
//
// Literal runs in O(1) a position. A run from i that ends at j costs
//
//   8(j - i) + count(j - i) + Match[j] = V[j] + count(j - i) - 8i,
//
// with V[j] = 8j + Match[j], over the ends j > i where a match starts, and
// j = n (V[n] = 8n). Two facts leave only a few ends to look at:
//   * an end j' behind a nearer end j with V[j'] >= V[j] never costs less:
//     count(j' - i) >= count(j - i) for every i < j. Once a nearer end at
//     least as cheap appears, the farther one is passed by for good, so the
//     ends kept have V falling from the nearest to the farthest;
//   * count(m) is 1 to 31 bits for m <= 65535, so an end with V[j] more
//     than 30 above the least V kept (the farthest end) never beats that
//     end. The least V only falls as i falls (it belongs to an end that is
//     kept until a cheaper one arrives), so an end left out stays out.
// So the ends kept have distinct V within 30 of each other: at most 31, in
// practice one to three. Run[i] is the least over them, and a new end with
// a match is added once its position is done.
//
// The choices. The backward pass keeps only costs. The forward walk that
// collects the tokens finds each choice again from them: the code lengths
// from the longest down, the first whose range gives the cost, and in it
// the longest length that gives it (a range-minimum table over V, built
// once after the backward pass, answers the runs' ranges, and the least V
// from the range's first end on stops the search once no longer run can
// give the cost). Finding a choice
// costs a constant per code length and at most one step per byte of the
// token found, O(n) over the whole walk.
//
// Memory. Two arrays of n + 1 entries (Run, and the least V from each
// position on, which ends the search for a run's length on the walk), the
// table of After (about four words an entry), the table of V, which also
// gives Match (its values and the runs of blocks, about one word an entry),
// and the longest-match arrays: linear in n, whatever the bytes.
//
// Ties. Many parses often have the fewest bits. The one written is fixed:
// going from the start, each token is the first of the ones that still lead
// to a fewest-bit stream in this order: a match before a literal run, and a
// longer token before a shorter one of the same kind. The forward walk
// makes exactly that choice: at each position it takes a match when that
// costs no more than a run, and of the tokens of the kind taken, the
// longest that gives the least cost.
#include "codec/optimal_parser.h"

#include "codec/ucompressor.h"
#include "codec/invariant.h"

namespace vokt {

namespace {
// Larger than any real cost (a 64 KiB input costs at most about 2^20 bits),
// and small enough that adding token costs to it does not wrap.
constexpr std::uint32_t kUnreachable = 0x3FFFFFFFu;
// Count codes of lengths up to 65535 cost 1 to 31 bits.
constexpr std::uint32_t kMaxCountGap = 30;
}  // namespace

std::uint32_t TTokenCost::CountCode(std::uint32_t v) {
  return 2 * std::uint32_t{BitWidth(static_cast<std::uint16_t>(v))} - 1;
}

std::uint32_t TTokenCost::Position(std::uint32_t at) {
  return BitWidth(static_cast<std::uint16_t>(at));
}

namespace {

// The lengths of code length c: 2^(c-1) .. 2^c - 1.
constexpr std::uint32_t ShortestOfCode(std::uint32_t c) { return 1u << (c - 1); }
constexpr std::uint32_t LongestOfCode(std::uint32_t c) { return (1u << c) - 1; }
// The code length of v >= 1: the c with v in ShortestOfCode(c) .. LongestOfCode(c).
std::uint32_t CodeLengthOf(std::uint32_t v) { return BitWidth(static_cast<std::uint16_t>(v)); }
constexpr std::uint32_t kByte = TTokenCost::kLiteralByte;

}  // namespace

void TOptimalParser::Parse(const std::uint8_t* src, std::uint16_t n) {
  FMatches.Find(src, n, false);
  FSize = n;
  const std::size_t positions = std::size_t{n} + 1;
  FRunCost.resize(positions);
  FRunBound.resize(positions);
  FAfterMatch.Reset(static_cast<std::uint32_t>(positions));
  FRunEnd.ResetForFull(static_cast<std::uint32_t>(positions));

  FRunCost[n] = kUnreachable;
  FRunBound[n] = kByte * std::uint32_t{n};
  FAfterMatch.Set(n, 0);
  FRunEnd.Place(n, kByte * std::uint32_t{n});
  // The run ends that can still be the best, from the farthest (the least
  // cost) to the nearest.
  struct TRunEnd {
    std::uint32_t Cost;
    std::uint32_t End;
  };
  TRunEnd runEnds[kMaxCountGap + 1];
  runEnds[0] = {kByte * std::uint32_t{n}, n};
  std::uint32_t endCount = 1;
  for (std::uint32_t i = n; i-- > 0;) {
    // Matches from i, by the code length of l - 2, from the longest down:
    // a shorter code length takes over only when it costs less.
    const std::uint32_t longest = FMatches.Length(static_cast<std::uint16_t>(i));
    std::uint32_t matchCost = kUnreachable;
    if (longest >= 3) {
      const std::uint32_t top = CodeLengthOf(longest - 2);
      matchCost = FAfterMatch.Min(i + ShortestOfCode(top) + 2, i + longest) + 2 * top - 1;
      // Every shorter code length costs at least 1 bit plus the least After
      // over all the ends it can reach; when that is no less, none of them
      // can take over.
      for (std::uint32_t c = top - 1; c >= 1; --c) {
        if (c >= 2 && FAfterMatch.Min(i + 3, i + LongestOfCode(c) + 2) + 1 >= matchCost) break;
        const std::uint32_t cost =
            FAfterMatch.Min(i + ShortestOfCode(c) + 2, i + LongestOfCode(c) + 2) + 2 * c - 1;
        matchCost = std::min(matchCost, cost);
      }
      matchCost += TTokenCost::Position(i);
    }

    // Literal runs from i: the least 8j + Match[j] + count(j - i) over the
    // ends kept (see "Literal runs" above).
    std::uint32_t runCost = kUnreachable;
    for (std::uint32_t k = 0; k < endCount; ++k) {
      runCost = std::min(runCost, runEnds[k].Cost + TTokenCost::CountCode(runEnds[k].End - i));
    }
    runCost -= kByte * i;
    FRunCost[i] = runCost;
    FAfterMatch.Set(i, TTokenCost::kFlag + std::min(matchCost, runCost));
    const bool matchHere = matchCost != kUnreachable;
    const std::uint32_t runEnd = matchHere ? kByte * i + matchCost : kUnreachable;
    FRunEnd.Place(i, runEnd);
    FRunBound[i] = std::min(runEnd, FRunBound[i + 1]);
    if (matchHere) {
      // Ends behind it that cost no less are passed by for good, and an end
      // that costs more than 30 above the farthest one kept never wins.
      while (endCount > 0 && runEnds[endCount - 1].Cost >= runEnd) --endCount;
      if (endCount == 0 || runEnd <= runEnds[0].Cost + kMaxCountGap)
        runEnds[endCount++] = {runEnd, i};
    }
  }

  FRunEnd.IndexBlocks();

  // The forward walk along the choices made.
  FTokens.clear();
  FBits = FRunCost[0];
  FLiteralBytes = 0;
  std::uint32_t at = 0;
  bool run = true;  // the initial literal run
  while (at < n) {
    if (run) {
      const std::uint32_t length = RunLengthAt(at);
      FTokens.push_back({false, static_cast<std::uint16_t>(length), 0});
      FLiteralBytes += length;
      at += length;
      run = false;
      continue;
    }
    const std::uint32_t length = MatchLengthAt(at);
    FTokens.push_back({true, static_cast<std::uint16_t>(length),
                       FMatches.Source(static_cast<std::uint16_t>(at))});
    at += length;
    run = at < n && FRunCost[at] < MatchCostAt(at);
  }
}

// The backward pass kept only costs; the choice behind a cost is found again
// where the walk needs it. The longest code length that gives the cost, and
// in it the longest length, is the choice the tie rule makes. Finding it
// reads at most one entry per length of the token taken, plus a constant per
// code length, so the walk costs O(n) over all its tokens.
std::uint32_t TOptimalParser::MatchLengthAt(std::uint32_t at) const {
  const std::uint32_t longest = FMatches.Length(static_cast<std::uint16_t>(at));
  const std::uint32_t cost = MatchCostAt(at) - TTokenCost::Position(at);
  for (std::uint32_t c = CodeLengthOf(longest - 2); c >= 1; --c) {
    if (cost < 2 * c - 1) continue;
    const std::uint32_t after = cost - (2 * c - 1);
    const std::uint32_t first = at + ShortestOfCode(c) + 2;
    const std::uint32_t last = at + std::min(LongestOfCode(c) + 2, longest);
    if (FAfterMatch.Min(first, last) != after) continue;
    for (std::uint32_t end = last; end >= first; --end) {
      if (FAfterMatch.Value(end) == after) return end - at;
    }
  }
  InvariantBroken();  // the cost came from one of these ends
}

std::uint32_t TOptimalParser::RunLengthAt(std::uint32_t at) const {
  // The code lengths from the shortest up, keeping the last that gives the
  // cost, until the least 8j + Match[j] from one on is too high for it and
  // every longer one.
  const std::uint32_t cost = FRunCost[at] + kByte * at;
  std::uint32_t chosen = 0;
  for (std::uint32_t c = 1; c <= kCodeLengths; ++c) {
    const std::uint32_t first = at + ShortestOfCode(c);
    if (first > FSize || FRunBound[first] + 2 * c - 1 > cost) break;
    const std::uint32_t last = std::min<std::uint32_t>(at + LongestOfCode(c), FSize);
    if (FRunEnd.MinOfFull(first, last) + 2 * c - 1 == cost) chosen = c;
  }
  const std::uint32_t runEnd = cost - (2 * chosen - 1);
  const std::uint32_t first = at + ShortestOfCode(chosen);
  for (std::uint32_t end = std::min<std::uint32_t>(at + LongestOfCode(chosen), FSize); end >= first;
       --end) {
    if (FRunEnd.Value(end) == runEnd) return end - at;
  }
  InvariantBroken();  // the cost came from one of these ends
}

std::uint32_t TOptimalParser::MatchCostAt(std::uint32_t at) const {
  const std::uint32_t runEnd = FRunEnd.Value(at);
  return runEnd == kUnreachable ? kUnreachable : runEnd - kByte * at;
}

}  // namespace vokt
