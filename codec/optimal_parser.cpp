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
//     (longest_match.h) tells every match at i.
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
// Staying O(n log n). Taken as written, Run[i] looks at every run length and
// Match[i] at every match length: quadratic on long runs and long matches.
// But the count code takes only 16 lengths, one per BitWidth of its value.
// For the run lengths m of one code length c (m from 2^(c-1) to 2^c - 1),
//
//   8m + count(m) + Match[i + m] = (8(i + m) + Match[i + m]) - 8i + (2c - 1),
//
// so the best run of that code length ends where 8j + Match[j] is least over
// the window i + 2^(c-1) <= j <= i + 2^c - 1. The window moves down by one
// position with i, so a queue keeps its least value: candidates enter at one
// end as the window reaches them, leave at the other once it has passed
// them, and a candidate is dropped as soon as a newer one costs no more
// (it would leave the window first and never be the least again). Each
// position enters and leaves each of the 16 queues at most once, so the runs
// cost O(n log n) in all. Most of that is spared: no run of code length c
// can cost less than min over j >= i + 2^(c-1) of 8j + Match[j], minus 8i,
// plus 2c - 1, a bound that only grows with c. Once it passes the best run
// found, the longer code lengths are not looked at; their queues take in
// the ends they missed when they are next asked. On text and code a run
// rarely beats a match for long, so a position looks at two or three
// queues, not 16. Matches work the same way on After[j], over the
// windows i + 2^(c-1) + 2 <= j <= i + 2^c + 1 cut at i + longest(i). That
// cut also only moves down as i does: a match of length L at i + 1 from s + 1
// exists whenever one of length L + 1 does at i from s, so i + longest(i)
// never grows as i falls. A window that the cut closes stays closed until
// the cut has passed all it held, so what it held drops out when it opens
// again.
//
// Memory. Six arrays of n + 1 entries for the costs and choices, the 32
// queues (window c holds at most 2^(c-1) candidates, one per length of its
// code), and the longest-match arrays: linear in n, whatever the bytes.
//
// Ties. Many parses often have the fewest bits. The one written is fixed:
// going from the start, each token is the first of the ones that still lead
// to a fewest-bit stream in this order: a match before a literal run, and a
// longer token before a shorter one of the same kind. The backward pass keeps
// exactly that choice per position (queues keep the longest of equal ends at
// the front, longer code lengths win ties across queues), and the forward
// walk that collects the tokens follows it.
#include "codec/optimal_parser.h"

#include <bit>

#include "codec/ucompressor.h"

namespace vokt {

namespace {
// Larger than any real cost (a 64 KiB input costs at most about 2^20 bits),
// and small enough that adding token costs to it does not wrap.
constexpr std::uint32_t kUnreachable = 0x3FFFFFFFu;
// Count codes of lengths up to 65535 cost 1 to 31 bits.
constexpr std::uint32_t kMaxCountGap = 30;
}  // namespace

std::uint32_t TTokenCost::CountCode(std::uint32_t v) {
  return 2 * static_cast<std::uint32_t>(std::bit_width(v)) - 1;
}

std::uint32_t TTokenCost::Position(std::uint32_t at) {
  return BitWidth(static_cast<std::uint16_t>(at));
}

namespace {

// The lengths of code length c: 2^(c-1) .. 2^c - 1.
constexpr std::uint32_t ShortestOfCode(std::uint32_t c) { return 1u << (c - 1); }
constexpr std::uint32_t LongestOfCode(std::uint32_t c) { return (1u << c) - 1; }
std::uint32_t CodeLengthOf(std::uint32_t v) { return static_cast<std::uint32_t>(std::bit_width(v)); }

}  // namespace

void TOptimalParser::Parse(const std::uint8_t* src, std::uint16_t n) {
  FMatches.Find(src, n);
  FSize = n;
  const std::size_t positions = std::size_t{n} + 1;
  FMatchCost.resize(positions);
  FRunCost.resize(positions);
  FRunBound.resize(positions);
  FNextMatchEnd.resize(positions);
  FAfterMatch.Reset(static_cast<std::uint32_t>(positions));
  FRunEnd.Reset(static_cast<std::uint32_t>(positions));

  FMatchCost[n] = 0;
  FRunCost[n] = kUnreachable;
  FRunBound[n] = 8 * std::uint32_t{n};
  FNextMatchEnd[n] = n;
  FAfterMatch.Set(n, 0);
  FRunEnd.Place(n, 8 * std::uint32_t{n});
  // The run ends that can still be the best, from the farthest (the least
  // cost) to the nearest.
  struct TRunEnd {
    std::uint32_t Cost;
    std::uint32_t End;
  };
  TRunEnd runEnds[kMaxCountGap + 1];
  runEnds[0] = {8 * std::uint32_t{n}, n};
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
      std::uint32_t c = top - 1;
      if (c >= 2 && FAfterMatch.Min(i + 3, i + LongestOfCode(c) + 2) + 1 >= matchCost) c = 0;
      for (; c >= 1; --c) {
        const std::uint32_t cost =
            FAfterMatch.Min(i + ShortestOfCode(c) + 2, i + LongestOfCode(c) + 2) + 2 * c - 1;
        matchCost = std::min(matchCost, cost);
      }
      matchCost += TTokenCost::Position(i);
    }
    FMatchCost[i] = matchCost;

    // Literal runs from i: the least 8j + Match[j] + count(j - i) over the
    // ends kept (see "Literal runs" above).
    std::uint32_t runCost = kUnreachable;
    for (std::uint32_t k = 0; k < endCount; ++k) {
      runCost = std::min(runCost, runEnds[k].Cost + TTokenCost::CountCode(runEnds[k].End - i));
    }
    runCost -= 8 * i;
    FRunCost[i] = runCost;
    FAfterMatch.Set(i, TTokenCost::kFlag + std::min(matchCost, runCost));
    const bool matchHere = matchCost != kUnreachable;
    const std::uint32_t runEnd = matchHere ? 8 * i + matchCost : kUnreachable;
    FRunEnd.Place(i, runEnd);
    FRunBound[i] = std::min(runEnd, FRunBound[i + 1]);
    FNextMatchEnd[i] = matchHere ? static_cast<std::uint16_t>(i) : FNextMatchEnd[i + 1];
    if (matchHere) {
      // Ends behind it that cost no less are passed by for good, and an end
      // that costs more than 30 above the farthest one kept never wins.
      while (endCount > 0 && runEnds[endCount - 1].Cost >= runEnd) --endCount;
      if (endCount == 0 || runEnd <= runEnds[0].Cost + kMaxCountGap) runEnds[endCount++] = {runEnd, i};
    }
  }

  FRunEnd.IndexAll();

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
    FTokens.push_back({true, static_cast<std::uint16_t>(length), FMatches.Source(static_cast<std::uint16_t>(at))});
    at += length;
    run = at < n && FRunCost[at] < FMatchCost[at];
  }
}

// The backward pass kept only costs; the choice behind a cost is found again
// where the walk needs it. The longest code length that gives the cost, and
// in it the longest length, is the choice the tie rule makes. Finding it
// reads at most one entry per length of the token taken, plus a constant per
// code length, so the walk costs O(n) over all its tokens.
std::uint32_t TOptimalParser::MatchLengthAt(std::uint32_t at) const {
  const std::uint32_t longest = FMatches.Length(static_cast<std::uint16_t>(at));
  const std::uint32_t cost = FMatchCost[at] - TTokenCost::Position(at);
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
  return 0;  // not reached: the cost came from one of these ends
}

std::uint32_t TOptimalParser::RunLengthAt(std::uint32_t at) const {
  // The code lengths in the order the backward pass took them, keeping the
  // last that gives the cost.
  const std::uint32_t cost = FRunCost[at] + 8 * at;
  std::uint32_t chosen = 0;
  for (std::uint32_t c = CodeLengthOf(FNextMatchEnd[at + 1] - at); c <= kCodeLengths;) {
    const std::uint32_t first = at + ShortestOfCode(c);
    if (first > FSize || FRunBound[first] + 2 * c - 1 > cost) break;
    const std::uint32_t last = std::min<std::uint32_t>(at + LongestOfCode(c), FSize);
    const std::uint32_t next = FNextMatchEnd[first];
    if (next > last) {
      c = CodeLengthOf(next - at);
      continue;
    }
    if (FRunEnd.Min(first, last) + 2 * c - 1 == cost) chosen = c;
    ++c;
  }
  const std::uint32_t runEnd = cost - (2 * chosen - 1);
  const std::uint32_t first = at + ShortestOfCode(chosen);
  for (std::uint32_t end = std::min<std::uint32_t>(at + LongestOfCode(chosen), FSize); end >= first; --end) {
    if (FRunEnd.Value(end) == runEnd) return end - at;
  }
  return 0;  // not reached: the cost came from one of these ends
}

}  // namespace vokt
