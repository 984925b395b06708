// Smallest mode: the optimal parse (optimal_parser.cpp), written out.
//
// The stream's length is known from the parse before a byte is written, so a
// stream that would pass the format's 65535 bytes, or the destination, is
// refused with the destination untouched. The literal area goes straight
// behind the header and the bit stream straight behind the literal area.
//
// The writer spends on each token exactly the bits TTokenCost charges for it,
// which is what makes the parser's count the stream's length. Count codes are
// always written whole: the decoder's stop inside a count code, which ends a
// code early once the value read so far fills the output, is never needed,
// since no prefix of a value that fits can fill it.
#include "codec/smallest.h"

#include <cstring>

#include "codec/bit_writer.h"
#include "codec/invariant.h"
#include "codec/optimal_parser.h"

namespace vokt::detail {

Result TSmallestPacker::Pack(const std::uint8_t* src, std::size_t size, std::uint8_t* dst,
                             std::size_t dst_cap) {
  TOptimalParser& parser = FParser;
  const auto n = static_cast<std::uint16_t>(size);
  parser.Parse(src, n);
  const std::size_t total = parser.StreamBytes();
  if (total > kMaxPackedSize) return {Status::StreamTooLong, 0, 0};
  if (total > dst_cap) return {Status::DestinationTooSmall, 0, 0};

  const std::uint32_t literals = parser.LiteralBytes();
  dst[0] = static_cast<std::uint8_t>(n >> 8);
  dst[1] = static_cast<std::uint8_t>(n & 0xFF);
  dst[2] = static_cast<std::uint8_t>((literals + 2) >> 8);
  dst[3] = static_cast<std::uint8_t>((literals + 2) & 0xFF);
  std::uint8_t* const literalArea = dst + 4;
  std::uint8_t* const bitStream = literalArea + literals;
  TBitWriter bits(bitStream, total - 4 - literals);
  std::uint32_t at = 0;
  std::uint32_t literalAt = 0;
  bool afterMatch = false;
  for (const TParseToken& t : parser.Tokens()) {
    if (afterMatch) bits.Bits(t.IsMatch ? 1 : 0, TTokenCost::kFlag);
    if (t.IsMatch) {
      bits.Bits(t.Source, TTokenCost::Position(at));
      bits.CountCode(t.Length - 2u);
    } else {
      bits.CountCode(t.Length);
      std::memcpy(literalArea + literalAt, src + at, t.Length);
      literalAt += t.Length;
    }
    at += t.Length;
    afterMatch = t.IsMatch;
  }
  // The bit after a final match, as every stream of the format has it, where
  // it falls into the last byte's padding; where it would begin a byte of its
  // own, that byte is left out.
  if (afterMatch && bits.BitsWritten() % 8 != 0) bits.Bits(1, 1);
  bits.Finish();
  // The writer spends the parser's bits, so it fills the area exactly.
  if (bits.Overflowed() || bits.BytesStored() != total - 4 - literals) InvariantBroken();
  return {Status::Ok, total, 0};
}

}  // namespace vokt::detail
