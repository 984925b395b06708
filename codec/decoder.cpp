// Decoding a packed stream, and measuring how much of the source it consumes.
//
// The decoder is a four-state machine (initial literal run, match, flag,
// literal run) driven by a bit reader. Its control flow depends only on the
// header and the bit stream, never on the bytes it has written, which is why
// PackedSize can run the very same steps without keeping any output and still
// arrive at the very same counts as Decompress.
//
// The format's counters are 16 bits wide and wrap: the literal index, the
// output length and the bit-stream index all start again from 0 after 65535,
// and malformed streams rely on that. We keep that arithmetic, and guard the
// three things it would otherwise let through:
//   * reads past the source: every source index is checked against SrcLen;
//     needing such a byte means the stream is cut short, and decoding stops;
//   * writes past the destination: every output index is checked against
//     DstLen, and match sources past DstLen read as zero;
//   * decoding that never ends (a match of count 65534 copies nothing, and a
//     wrapping output length can stay below the unpacked size): after
//     kMaxDecodeLaps wraps of the output or the bit-stream counter the stream
//     is taken as endless. Once any of these has happened, the bit reader
//     yields only 1 bits, so every code in progress ends at once.
#include <algorithm>
#include <cstring>

#include "ucompressor.h"

namespace vokt {

std::uint16_t TCompressor::Decompress(const std::uint8_t* Src, std::size_t SrcLen,
                                      std::uint8_t* Dst, std::size_t DstLen) {
  Decode<true>(Src, SrcLen, Dst, DstLen);
  return FDstPos;
}

std::uint16_t TCompressor::PackedSize(const std::uint8_t* Src, std::size_t SrcLen) {
  Decode<false>(Src, SrcLen, nullptr, 0);
  return static_cast<std::uint16_t>(FSrcPos + FBitPos);
}

void TCompressor::Fail(TCodecStatus Why) {
  if (FStatus == TCodecStatus::Ok) FStatus = Why;
}

template <bool kKeepOutput>
void TCompressor::Decode(const std::uint8_t* Src, std::size_t SrcLen, std::uint8_t* Dst,
                         std::size_t DstLen) {
  Reset();
  FSrc = Src;
  FSrcLen = SrcLen;
  FDst = Dst;
  FDstLen = kKeepOutput ? DstLen : 0;
  FBits = nullptr;  // the bit stream is addressed as FSrc[FBitsOffset + FBitPos]
  FDstLaps = 0;
  FBitLaps = 0;
  if (SrcLen < 4) {
    Fail(TCodecStatus::CutShort);
    return;
  }
  FSize = ReadWordBE(0);
  FBitsOffset = std::size_t{ReadWordBE(2)} + 2;
  FSrcPos = 4;

  CopyLiteralRun<kKeepOutput>();  // read even for an unpacked size of 0
  while (FStatus == TCodecStatus::Ok && FDstPos < FSize) {
    CopyMatch<kKeepOutput>(ReadPosition());
    if (FStatus != TCodecStatus::Ok || FDstPos >= FSize) break;
    if (ReadBit() == 0) CopyLiteralRun<kKeepOutput>();
  }
}

// ---------------------------------------------------------------------------
// Bit reader: MSB first; a byte is fetched only when its first bit is needed.

void TCompressor::LoadBitByte() {
  if (FStatus != TCodecStatus::Ok) {
    FBitBuf = 0xFF;
    return;
  }
  const std::size_t index = FBitsOffset + FBitPos;
  if (index >= FSrcLen) {
    Fail(TCodecStatus::CutShort);
    FBitBuf = 0xFF;
    return;
  }
  FBitBuf = FSrc[index];
  if (++FBitPos == 0 && ++FBitLaps >= kMaxDecodeLaps) Fail(TCodecStatus::Endless);
}

std::uint16_t TCompressor::ReadBit() {
  if (--FBitCnt < 0) {
    FBitCnt = 7;
    LoadBitByte();
  }
  const std::uint16_t bit = GetBit(FBitBuf, 7);
  FBitBuf = static_cast<std::uint8_t>(FBitBuf << 1);
  return bit;
}

std::uint16_t TCompressor::ReadBits(std::uint8_t Count) {
  std::uint16_t result = 0;
  for (; Count != 0; --Count) result = static_cast<std::uint16_t>(result * 2u + ReadBit());
  return result;
}

// ---------------------------------------------------------------------------
// Codes.

std::uint16_t TCompressor::ReadPosition() { return ReadBits(BitWidth(FDstPos)); }

// The code may end early: once value + output length reaches the unpacked
// size, a 0 bit ends it too (and stays consumed), with no data bit after it.
std::uint16_t TCompressor::ReadCount() {
  std::uint16_t value = 1;
  for (;;) {
    if (ReadBit() != 0) break;
    if (std::uint32_t{FDstPos} + value >= FSize) break;
    value = static_cast<std::uint16_t>(value * 2u + ReadBit());
  }
  return value;
}

// ---------------------------------------------------------------------------
// Tokens.

template <bool kKeepOutput>
void TCompressor::CopyLiteralRun() {
  std::uint32_t n = ReadCount();
  while (n != 0 && FStatus == TCodecStatus::Ok) {
    if (FSrcPos >= FSrcLen) {
      Fail(TCodecStatus::CutShort);
      return;
    }
    // One stretch up to whichever comes first: the end of the run, a wrap of
    // either 16-bit index, the end of the source or of the destination.
    std::size_t chunk = std::min<std::size_t>({n, 65536u - FSrcPos, 65536u - FDstPos,
                                               FSrcLen - FSrcPos});
    if constexpr (kKeepOutput) {
      if (FDstPos >= FDstLen) {
        Fail(TCodecStatus::OutputFull);
        return;
      }
      chunk = std::min<std::size_t>(chunk, FDstLen - FDstPos);
      std::memmove(FDst + FDstPos, FSrc + FSrcPos, chunk);
    }
    FSrcPos = static_cast<std::uint16_t>(FSrcPos + chunk);
    const std::uint32_t end = FDstPos + static_cast<std::uint32_t>(chunk);
    FDstPos = static_cast<std::uint16_t>(end);
    if (end > 0xFFFF && ++FDstLaps >= kMaxDecodeLaps) Fail(TCodecStatus::Endless);
    n -= static_cast<std::uint32_t>(chunk);
  }
}

template <bool kKeepOutput>
void TCompressor::CopyMatch(std::uint16_t Position) {
  const std::uint16_t total = static_cast<std::uint16_t>(ReadCount() + 2u);
  if (FStatus != TCodecStatus::Ok) return;
  const std::uint32_t end = FDstPos + std::uint32_t{total};
  if constexpr (kKeepOutput) {
    const std::size_t from = Position;
    const std::size_t to = FDstPos;
    if (end <= 0x10000 && end <= FDstLen && from + total <= FDstLen) {
      // The common case: no wrap, everything inside the buffer. A source
      // behind the output that reaches into it must repeat what this match
      // writes, byte by byte; any other source reads only bytes that this
      // match does not change before it reads them.
      if (from < to && from + total > to) {
        for (std::size_t i = 0; i < total; ++i) FDst[to + i] = FDst[from + i];
      } else {
        std::memmove(FDst + to, FDst + from, total);
      }
    } else {
      for (std::size_t i = 0; i < total; ++i) {
        const std::size_t at = static_cast<std::uint16_t>(to + i);
        if (at >= FDstLen) {
          Fail(TCodecStatus::OutputFull);
          return;
        }
        FDst[at] = from + i < FDstLen ? FDst[from + i] : 0;
      }
    }
  }
  FDstPos = static_cast<std::uint16_t>(end);
  if (end > 0xFFFF && ++FDstLaps >= kMaxDecodeLaps) Fail(TCodecStatus::Endless);
}

}  // namespace vokt
