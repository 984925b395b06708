// The optimal parse of an input: the token sequence whose stream has the
// fewest bytes the format allows. The algorithm and why it is exact are in
// optimal_parser.cpp; the writer of the stream is smallest.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/range_minimum.h"
#include "codec/suffix_array.h"

namespace vokt {

// What each code of the bit stream costs, in bits. The parser sums these and
// the writer in smallest.cpp writes exactly these many bits per token.
struct TTokenCost {
  // A count code for v >= 1: the bits of v below its top bit, each behind a
  // 0, then a closing 1.
  static std::uint32_t CountCode(std::uint32_t v);
  // The position field of a match that starts at output length `at`.
  static std::uint32_t Position(std::uint32_t at);
  static constexpr std::uint32_t kFlag = 1;
  static constexpr std::uint32_t kLiteralByte = 8;
};

struct TParseToken {
  bool IsMatch = false;
  std::uint16_t Length = 0;  // literal bytes, or bytes the match copies (3 or more)
  std::uint16_t Source = 0;  // a match's position field: a start below the output length
};

class TOptimalParser {
 public:
  // Finds the parse of src[0..n), 1 <= n <= 65535: a literal run first, no
  // two literal runs in a row, runs of at least 1 byte, matches of at least
  // 3 bytes from a start below the output length, no token past n. Among
  // all such parses it takes one with the fewest bits (literal bytes
  // included, the bit after a final match left out), and among those the
  // one the tie rule of optimal_parser.cpp picks. Time O(n log n), memory
  // linear in n and kept for the next call; failure to get memory is
  // std::bad_alloc.
  void Parse(const std::uint8_t* src, std::uint16_t n);

  // The tokens of the last parse, in stream order.
  const std::vector<TParseToken>& Tokens() const { return FTokens; }
  // Its cost: 8 bits per literal byte plus every bit of the bit stream up to
  // its last token.
  std::uint32_t Bits() const { return FBits; }
  std::uint32_t LiteralBytes() const { return FLiteralBytes; }
  // Length of the stream it gives: the header, and the literal bytes and the
  // bit stream in whole bytes.
  std::size_t StreamBytes() const { return 4 + (std::size_t{FBits} + 7) / 8; }

 private:
  // The length of the match and of the literal run that the parse takes at
  // `at`, from the costs the backward pass left (see the .cpp).
  std::uint32_t MatchLengthAt(std::uint32_t at) const;
  std::uint32_t RunLengthAt(std::uint32_t at) const;
  // Match[at], kept as 8 at + Match[at] (see the .cpp).
  std::uint32_t MatchCostAt(std::uint32_t at) const;

  // Count codes of 1 to 31 bits: one code length per BitWidth of the value.
  static constexpr std::uint32_t kCodeLengths = 16;

  TPreviousFactors FMatches;
  std::uint16_t FSize = 0;
  // By position i, for the rest of the input from i (see the .cpp).
  std::vector<std::uint32_t> FRunCost;
  std::vector<std::uint32_t> FRunBound;  // least 8j + Match[j] over j >= i
  TRangeMinimum FAfterMatch;             // After[j]
  TRangeMinimum FRunEnd;                 // 8j + Match[j], asked only when full
  std::vector<TParseToken> FTokens;
  std::uint32_t FBits = 0;
  std::uint32_t FLiteralBytes = 0;
};

}  // namespace vokt
