// Packing a buffer into one packed stream.
//
// The encoder is greedy. From the start it takes literal bytes until a
// position is reached where an earlier occurrence of at least 3 bytes starts;
// there it emits the longest such match (the nearest among equally long
// ones), and goes on from the end of the match. What counts as "the" match at
// a position is fixed by the format's reference search and decides the packed
// bytes. TMatchFinder answers it at the positions the driver stops at, which
// only move forward: CountLiterals asks one position after the other, and
// the driver then asks again at the one where the count stopped, before it
// goes on past the match.
//
// Literal bytes go straight into the literal area behind the header. The bit
// stream is built in a scratch buffer and moved behind the literal area at the
// end, once its length is known, together with the literal area's length.
//
// Token layout written here, mirrored by the reader in decoder.cpp:
//   initial run : count code of n, n literal bytes
//   match       : position (BitWidth(input position) bits), count code of len-2
//   after match : 0 + literal run, or the 1 bit of an empty run = "match
//                 follows"; after the last match that 1 bit ends the stream.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/bit_writer.h"
#include "ucompressor.h"

namespace vokt {

namespace {
// The bit stream needs at most 6 bits per input byte (a 3-byte match with a
// 16-bit position field, a 1-bit count and a 1-bit flag), so this always holds
// it; the store still checks. Sized by the input, and never cleared (every
// byte is stored before it is read), so a small input costs no 64 KiB clear.
std::size_t BitScratchSize(std::uint16_t size) { return std::size_t{size} * 6 / 8 + 2; }
}  // namespace

std::uint16_t TCompressor::Compress(const std::uint8_t* Src, std::uint8_t* Dst, std::uint16_t Size,
                                    std::size_t DstLen) {
  Reset();
  FSize = Size;
  FSrc = Src;
  if (Size == 0) {
    Fail(TCodecStatus::EmptyInput);
    return 0;
  }
  const std::size_t limit = std::min(DstLen, kMaxStreamSize);
  // 4 header bytes and at least one bit-stream byte besides the literals.
  if (limit < 5) {
    Fail(TCodecStatus::StreamTooLong);
    return 0;
  }
  FDst = Dst + 4;
  FDstLen = limit - 5;
  Dst[0] = static_cast<std::uint8_t>(Size >> 8);
  Dst[1] = static_cast<std::uint8_t>(Size & 0xFF);

  if (FScratch.size() < BitScratchSize(Size)) FScratch.resize(BitScratchSize(Size));
  FBitWriter = TBitWriter(FScratch.data(), BitScratchSize(Size));
  if (!FMatches) FMatches = std::make_unique<TMatchFinder>();
  FMatches->Start(Src, Size);

  EmitLiteralRun(CountLiterals());
  while (FSrcPos < FSize && FStatus == TCodecStatus::Ok) {
    if (FindMatches()) EmitMatch(FMatchPos, FMatchLen);
    const std::uint16_t n = CountLiterals();
    if (n != 0) WriteBits(0, 1);
    EmitLiteralRun(n);
  }
  FBitWriter.Finish();
  if (FBitWriter.Overflowed()) Fail(TCodecStatus::StreamTooLong);
  FBitPos = static_cast<std::uint16_t>(FBitWriter.BytesStored());

  const std::size_t total = 4 + std::size_t{FDstPos} + FBitPos;
  if (FStatus == TCodecStatus::Ok && total > limit) Fail(TCodecStatus::StreamTooLong);
  if (FStatus != TCodecStatus::Ok) return 0;

  const std::uint16_t lengthField = static_cast<std::uint16_t>(FDstPos + 2u);
  Dst[2] = static_cast<std::uint8_t>(lengthField >> 8);
  Dst[3] = static_cast<std::uint8_t>(lengthField & 0xFF);
  std::memcpy(Dst + 4 + FDstPos, FScratch.data(), FBitPos);
  return static_cast<std::uint16_t>(total);
}

// ---------------------------------------------------------------------------
// Parsing decisions.

bool TCompressor::FindMatches() {
  const TMatchCandidate m = FMatches->At(FSrcPos);
  FMatchLen = 2;
  if (m.Len < 3) return false;
  FMatchLen = m.Len;
  FMatchPos = m.Pos;
  return true;
}

// How many positions from here on start no usable match; FSrcPos is left
// where it was.
std::uint16_t TCompressor::CountLiterals() {
  std::uint16_t count = 0;
  while (FSrcPos < FSize && !FindMatches()) {
    ++count;
    ++FSrcPos;
  }
  FSrcPos = static_cast<std::uint16_t>(FSrcPos - count);
  return count;
}

// ---------------------------------------------------------------------------
// Tokens.

void TCompressor::EmitLiteralRun(std::uint16_t Count) {
  WriteCount(Count);
  // As many of the bytes as the literal area has room for; fewer fail.
  const std::size_t room = FDstLen - FDstPos;
  const std::size_t n = std::min<std::size_t>(Count, room);
  std::memcpy(FDst + FDstPos, FSrc + FSrcPos, n);
  FDstPos = static_cast<std::uint16_t>(FDstPos + n);
  FSrcPos = static_cast<std::uint16_t>(FSrcPos + n);
  if (n < Count) Fail(TCodecStatus::StreamTooLong);
}

void TCompressor::EmitMatch(std::uint16_t Position, std::uint16_t Length) {
  WritePosition(Position);
  WriteCount(static_cast<std::uint16_t>(Length - 2u));
  FSrcPos = static_cast<std::uint16_t>(FSrcPos + Length);
}

// ---------------------------------------------------------------------------
// Codes. Each mirrors a reader in decoder.cpp.

// Mirrors ReadPosition: as many bits as the current position has.
void TCompressor::WritePosition(std::uint16_t Position) { WriteBits(Position, BitWidth(FSrcPos)); }

// Mirrors ReadCount: the bits of Value below its top bit, each behind a 0,
// then a closing 1. 0 and 1 share the single bit 1.
void TCompressor::WriteCount(std::uint16_t Value) { FBitWriter.CountCode(Value); }

void TCompressor::WriteBits(std::uint16_t Value, std::uint8_t Count) {
  FBitWriter.Bits(Value, Count);
}

}  // namespace vokt
