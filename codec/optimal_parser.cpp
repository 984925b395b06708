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
}  // namespace

std::uint32_t TTokenCost::CountCode(std::uint32_t v) {
  return 2 * static_cast<std::uint32_t>(std::bit_width(v)) - 1;
}

std::uint32_t TTokenCost::Position(std::uint32_t at) {
  return BitWidth(static_cast<std::uint16_t>(at));
}

void TOptimalParser::Parse(const std::uint8_t* src, std::uint16_t n) {
  FMatches.Find(src, n);
  const std::size_t positions = std::size_t{n} + 1;
  FMatchCost.resize(positions);
  FRunCost.resize(positions);
  FAfterMatch.resize(positions);
  FMatchLength.resize(positions);
  FRunLength.resize(positions);
  FRunBound.resize(positions);
  // Window c holds at most 2^(c-1) candidates: one per length of its code.
  FSlots.resize(2u << kCodeLengths);
  for (std::uint32_t c = 1; c <= kCodeLengths; ++c) {
    const std::uint32_t capacity = 1u << (c - 1);
    FRunWindows[c - 1].Attach(FSlots.data() + capacity, capacity);
    FMatchWindows[c - 1].Attach(FSlots.data() + (1u << kCodeLengths) + capacity, capacity);
  }

  FMatchCost[n] = 0;
  FAfterMatch[n] = 0;
  FRunCost[n] = kUnreachable;
  FRunBound[n] = 8 * std::uint32_t{n};
  for (std::uint32_t& added : FRunAdded) added = std::uint32_t{n} + 1;
  for (std::uint32_t i = n; i-- > 0;) {
    // Matches from i, by the code length of l - 2.
    const std::uint32_t longest = FMatches.Length(static_cast<std::uint16_t>(i));
    std::uint32_t matchCost = kUnreachable;
    std::uint32_t matchLength = 0;
    for (std::uint32_t c = 1; c <= kCodeLengths; ++c) {
      const std::uint32_t shortest = (1u << (c - 1)) + 2;
      if (shortest > longest) break;
      const std::uint32_t last = i + std::min((1u << c) + 1, longest);
      TWindow& w = FMatchWindows[c - 1];
      w.DropPast(last);
      w.Add({FAfterMatch[i + shortest], i + shortest});
      const TCandidate& best = w.Front();
      const std::uint32_t cost = best.Cost + 2 * c - 1;
      if (cost <= matchCost) {
        matchCost = cost;
        matchLength = best.End - i;
      }
    }
    if (matchLength != 0) matchCost += TTokenCost::Position(i);
    FMatchCost[i] = matchCost;
    FMatchLength[i] = static_cast<std::uint16_t>(matchLength);

    // Literal runs from i, by the code length of their length. The least
    // 8j + Match[j] from a window's start on bounds what the window can
    // give; once that bound passes the best so far, no longer run can do
    // better (nor tie, which would make it the choice), and the rest are
    // left out.
    std::uint32_t runCost = kUnreachable;
    std::uint32_t runLength = 0;
    for (std::uint32_t c = 1; c <= kCodeLengths; ++c) {
      const std::uint32_t first = i + (1u << (c - 1));
      if (first > n) break;
      if (FRunBound[first] - 8 * i + 2 * c - 1 > runCost) break;
      const std::uint32_t last = std::min<std::uint32_t>(i + (1u << c) - 1, n);
      TWindow& w = FRunWindows[c - 1];
      w.DropPast(last);
      // The ends this window has not looked at yet, from the highest down,
      // as the queue wants them.
      for (std::uint32_t end = std::min(FRunAdded[c - 1], last + 1); end-- > first;) {
        if (FMatchCost[end] != kUnreachable) w.Add({8 * end + FMatchCost[end], end});
      }
      FRunAdded[c - 1] = first;
      if (w.Empty()) continue;
      const TCandidate& best = w.Front();
      const std::uint32_t cost = best.Cost - 8 * i + 2 * c - 1;
      if (cost <= runCost) {
        runCost = cost;
        runLength = best.End - i;
      }
    }
    FRunCost[i] = runCost;
    FRunLength[i] = static_cast<std::uint16_t>(runLength);
    FAfterMatch[i] = TTokenCost::kFlag + std::min(matchCost, runCost);
    const std::uint32_t runEnd = matchCost == kUnreachable ? kUnreachable : 8 * i + matchCost;
    FRunBound[i] = std::min(runEnd, FRunBound[i + 1]);
  }

  // The forward walk along the choices made.
  FTokens.clear();
  FBits = FRunCost[0];
  FLiteralBytes = 0;
  std::uint32_t at = 0;
  bool run = true;  // the initial literal run
  while (at < n) {
    if (run) {
      FTokens.push_back({false, FRunLength[at], 0});
      FLiteralBytes += FRunLength[at];
      at += FRunLength[at];
      run = false;
      continue;
    }
    const auto p = static_cast<std::uint16_t>(at);
    FTokens.push_back({true, FMatchLength[at], FMatches.Source(p)});
    at += FMatchLength[at];
    run = at < n && FRunCost[at] < FMatchCost[at];
  }
}

}  // namespace vokt
