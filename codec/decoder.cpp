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
#include <bit>
#include <cstring>

#include "codec/byte_ops.h"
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
  // Between tokens the next one is a match, or a flag bit (after a match).
  bool flagNext = false;
  while (FStatus == TCodecStatus::Ok && FDstPos < FSize) {
    DecodeFast<kKeepOutput>(flagNext);
    if (FStatus != TCodecStatus::Ok || FDstPos >= FSize) break;
    if (flagNext) {
      if (ReadBit() == 0) CopyLiteralRun<kKeepOutput>();
    } else {
      CopyMatch<kKeepOutput>(ReadPosition());
    }
    flagNext = !flagNext;
  }
}

// ---------------------------------------------------------------------------
// Fast path. While every byte a token can touch is far from any buffer end
// and no 16-bit index can wrap, tokens are decoded from a 64-bit window onto
// the bit stream and copied in blocks. The counters are converted to and from
// the bit reader's fields at entry and exit, so the careful path above takes
// over at exactly the same point; a token the fast path cannot finish within
// its limits (a count code of 16 data bits or more, a copy near a buffer end)
// is left untouched for the careful path.

namespace {

// The low bit of each of the 2k-bit pairs of t, packed into k bits (k <= 16).
inline std::uint32_t OddBits(std::uint32_t t) {
  t &= 0x55555555u;
  t = (t | t >> 1) & 0x33333333u;
  t = (t | t >> 2) & 0x0F0F0F0Fu;
  t = (t | t >> 4) & 0x00FF00FFu;
  t = (t | t >> 8) & 0x0000FFFFu;
  return t;
}

// A count code at the top of the window w (at least 57 bits valid): k pairs
// "0 d" and a closing 1. Gives the value and the code's length, or 0 when the
// code has 16 data bits or more, or when the stop rule of ReadCount (a 0 bit
// ends the code once value + output length reaches the unpacked size) could
// cut it short: the careful path decodes those.
inline int FastCount(std::uint64_t w, std::size_t dst, std::size_t size, std::size_t& value) {
  const std::uint64_t stops = w & 0xAAAAAAAAAAAAAAAAull;  // bits at even offsets from the top
  if (stops == 0) return 0;
  const int k = std::countl_zero(stops) / 2;
  if (k > 15) return 0;
  value = k == 0 ? 1 : ((std::size_t{1} << k) | OddBits(static_cast<std::uint32_t>(w >> (64 - 2 * k))));
  // The stop rule is tested before each data bit, with the value read so
  // far; the largest of those is value >> 1.
  if (k != 0 && dst + (value >> 1) >= size) return 0;
  return 2 * k + 1;
}

}  // namespace

template <bool kKeepOutput>
void TCompressor::DecodeFast(bool& flagNext) {
  if (FStatus != TCodecStatus::Ok || FBitLaps != 0 || FDstLaps != 0) return;
  // Bit-stream bytes that may be loaded: inside the source, and below the
  // index where FBitPos would wrap.
  if (FBitsOffset >= FSrcLen) return;
  const std::size_t bitBytes = std::min<std::size_t>(FSrcLen - FBitsOffset, 65535);
  const std::uint8_t* bits = FSrc + FBitsOffset;
  // The window is loaded straight from the stream while 8 bytes remain, and
  // from a zero-padded copy of the last ones after that; a token that would
  // need a padding bit is left to the careful path.
  std::uint8_t tail[16] = {};
  const std::size_t tailStart = bitBytes > 8 ? bitBytes - 8 : 0;
  std::memcpy(tail, bits + tailStart, bitBytes - tailStart);
  const std::size_t bitLimit = bitBytes * 8;

  std::size_t bit = std::size_t{FBitPos} * 8 - static_cast<std::size_t>(FBitCnt);
  std::size_t dst = FDstPos;
  std::size_t src = FSrcPos;
  const std::size_t size = FSize;
  const std::size_t srcEnd = std::min<std::size_t>(FSrcLen, 65535);
  const std::size_t dstEnd = kKeepOutput ? std::min<std::size_t>(FDstLen, 65535) : 65535;

  while (dst < size && bit < bitLimit) {
    // One window holds any token: 16 + 31 or 1 + 31 bits.
    const std::size_t byte = bit >> 3;
    const std::uint64_t w =
        (byte + 8 <= bitBytes ? LoadBE64(bits + byte) : LoadBE64(tail + (byte - tailStart))) << (bit & 7);
    std::size_t used = 0;
    if (flagNext) {
      used = 1;
      if ((w >> 63) == 0) {
        std::size_t n = 0;
        const int len = FastCount(w << 1, dst, size, n);
        if (len == 0 || bit + 1 + static_cast<std::size_t>(len) > bitLimit || src + n > srcEnd ||
            dst + n > dstEnd) {
          break;
        }
        used += static_cast<std::size_t>(len);
        if constexpr (kKeepOutput) std::memmove(FDst + dst, FSrc + src, n);
        src += n;
        dst += n;
      }
    } else {
      const int width = BitWidth(static_cast<std::uint16_t>(dst));
      const std::size_t from = width == 0 ? 0 : static_cast<std::size_t>(w >> (64 - width));
      std::size_t count = 0;
      const int len = FastCount(w << width, dst, size, count);
      const std::size_t total = (count + 2) & 0xFFFF;
      if (len == 0 || bit + static_cast<std::size_t>(width + len) > bitLimit || total < 3 ||
          dst + total > dstEnd) {
        break;
      }
      if constexpr (kKeepOutput) {
        if (from + total > FDstLen) break;
        CopyForward(FDst, from, dst, total);
      }
      used = static_cast<std::size_t>(width + len);
      dst += total;
    }
    bit += used;
    flagNext = !flagNext;
  }

  FDstPos = static_cast<std::uint16_t>(dst);
  FSrcPos = static_cast<std::uint16_t>(src);
  FBitPos = static_cast<std::uint16_t>((bit + 7) / 8);
  FBitCnt = static_cast<std::int8_t>(std::size_t{FBitPos} * 8 - bit);
  FBitBuf = FBitCnt == 0 ? 0 : static_cast<std::uint8_t>(bits[FBitPos - 1u] << (8 - FBitCnt));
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
