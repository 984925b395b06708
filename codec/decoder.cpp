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

#include "codec/bit_reader.h"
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

std::size_t TCompressor::StreamEnd() const {
  // A wrapped index has read every byte below 65536 on its side; a bit
  // stream none of whose bytes was fetched (cut short at once) reaches
  // nowhere.
  const std::size_t literals = FSrcLapped ? 65536 : FSrcPos;
  const std::size_t fetched = FBitLaps != 0 ? 65536 : FBitPos;
  const std::size_t bits = fetched == 0 ? 0 : FBitsOffset + fetched;
  return std::max(literals, bits);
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
  FDstLaps = 0;
  FBitLaps = 0;
  FSrcLapped = false;
  FBitsOffset = 0;
  if (SrcLen < 4) {
    Fail(TCodecStatus::CutShort);
    return;
  }
  FSize = ReadWordBE(0);
  FBitsOffset = std::size_t{ReadWordBE(2)} + 2;
  FSrcPos = 4;

  // The initial literal run is read even for an unpacked size of 0; after
  // it, the next token is a match, or a flag bit (after a match).
  TNext next = TNext::InitialRun;
  DecodeFast<kKeepOutput>(next);
  if (next == TNext::InitialRun) {
    CopyLiteralRun<kKeepOutput>();
    next = TNext::Match;
  }
  while (FStatus == TCodecStatus::Ok && FDstPos < FSize) {
    DecodeFast<kKeepOutput>(next);
    if (FStatus != TCodecStatus::Ok || FDstPos >= FSize) break;
    if (next == TNext::Flag) {
      if (ReadBit() == 0) CopyLiteralRun<kKeepOutput>();
      next = TNext::Match;
    } else {
      CopyMatch<kKeepOutput>(ReadPosition());
      next = TNext::Flag;
    }
  }
}

// ---------------------------------------------------------------------------
// Copies. They write exactly the bytes of their token, never past it: the
// bytes after the output are the caller's, and a malformed match may read
// them.

namespace {

template <typename T>
inline T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// n bytes from `from` to `to`, two stretches that do not overlap.
inline void CopyApart(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {  // two words that meet or overlap in the middle
    const auto head = Load<std::uint64_t>(from);
    const auto tail = Load<std::uint64_t>(from + n - 8);
    Store(to, head);
    Store(to + n - 8, tail);
  } else if (n >= 4) {
    const auto head = Load<std::uint32_t>(from);
    const auto tail = Load<std::uint32_t>(from + n - 4);
    Store(to, head);
    Store(to + n - 4, tail);
  } else if (n >= 2) {
    const auto head = Load<std::uint16_t>(from);
    const auto tail = Load<std::uint16_t>(from + n - 2);
    Store(to, head);
    Store(to + n - 2, tail);
  } else if (n == 1) {
    *to = *from;
  }
}

// The bytes of a match, as the format copies them: Total bytes from Dst[From]
// to Dst[To] upwards, each read after the one before it is written, so a
// source just behind the output repeats the bytes this match writes.
inline void CopyMatchBytes(std::uint8_t* dst, std::size_t from, std::size_t to, std::size_t total) {
  if (from >= to) {  // only in malformed streams: reads bytes not yet written
    std::memmove(dst + to, dst + from, total);
    return;
  }
  const std::size_t distance = to - from;
  if (distance >= total) {
    CopyApart(dst + to, dst + from, total);
  } else if (distance >= 8) {
    // Each word's source lies wholly before the word, so it is final; the
    // last word ends exactly at the match's end, over bytes already right.
    std::uint8_t* out = dst + to;
    const std::uint8_t* in = dst + from;
    std::size_t i = 0;
    for (; i + 8 <= total; i += 8) Store(out + i, Load<std::uint64_t>(in + i));
    if (i != total) Store(out + total - 8, Load<std::uint64_t>(in + total - 8));
  } else if (total <= 32) {
    for (std::size_t i = 0; i < total; ++i) dst[to + i] = dst[from + i];
  } else {
    CopyForward(dst, from, to, total);  // a short period over a long stretch
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Fast path. While every byte a token can touch is inside its buffer and no
// 16-bit index can wrap, tokens are decoded from a BitWindow with each
// token's bounds checked once, before any of its bits is taken. A token the
// fast path cannot finish within those limits (a count code of 16 data bits
// or more, a copy that reaches a buffer end or passes the unpacked size, a
// match source at or past the output length, the last few bytes of the bit
// stream) is left whole for the careful path, which takes over at exactly the
// same bit.

template <bool kKeepOutput>
void TCompressor::DecodeFast(TNext& next) {
  if (FStatus != TCodecStatus::Ok || FBitLaps != 0 || FDstLaps != 0) return;
  // Bit-stream bytes that may be loaded: inside the source, and below the
  // index where FBitPos would wrap. Every bit the window hands out comes
  // from a loaded byte, so no check per bit is needed.
  if (FBitsOffset >= FSrcLen) return;
  const std::uint8_t* bits = FSrc + FBitsOffset;
  const std::size_t bitBytes = std::min<std::size_t>(FSrcLen - FBitsOffset, 65535);
  const std::size_t startBit = std::size_t{FBitPos} * 8 - static_cast<std::size_t>(FBitCnt);
  if (bitBytes < (startBit >> 3) + 8) return;
  BitWindow in(bits, startBit, bits + bitBytes);

  // Past these the careful path takes over: no index may reach 65536 and
  // wrap. Only tokens that end within the unpacked size are decoded here, as
  // in every stream the encoder writes: then the early stop of a count code
  // (a 0 bit ends it once value + output length reaches the unpacked size,
  // tested before each data bit with the value so far) cannot come into
  // play, and no count can wrap.
  const std::size_t limit = std::min<std::size_t>({FSize, kKeepOutput ? FDstLen : 65535, 65535});
  const std::uint8_t* lit = FSrc + FSrcPos;
  const std::uint8_t* const litEnd = FSrc + std::min<std::size_t>(FSrcLen, 65535);
  std::uint8_t* const out = FDst;
  std::size_t dst = FDstPos;
  if (dst >= limit || (dst == 0) != (next == TNext::InitialRun)) return;

  // A literal run whose count code starts `at` bits down: 1 after a flag bit
  // of 0, 0 for the initial run. False when the careful path must take it.
  const auto literalRun = [&](unsigned at) {
    std::uint64_t w = in.Peek();
    unsigned pairs = CodePairBits(w, at, kStopBits >> at);
    if (pairs > 30 || pairs + at + 1 > in.Avail()) {
      if (!in.CanRefill()) return false;
      in.Refill();
      w = in.Peek();
      pairs = CodePairBits(w, at, kStopBits >> at);
      if (pairs > 30) return false;
    }
    const std::size_t n = CodeValue(w, at, pairs);
    if (n > static_cast<std::size_t>(litEnd - lit) || dst + n > limit) return false;
    in.Skip(pairs + at + 1);
    if constexpr (kKeepOutput) CopyApart(out + dst, lit, n);
    lit += n;
    dst += n;
    return true;
  };

  if (next == TNext::InitialRun) {
    if (!literalRun(0)) goto done;
    next = TNext::Match;
    if (dst >= limit) goto done;
  } else if (next == TNext::Flag) {
    if ((in.Peek() >> 63) != 0) {
      in.Skip(1);
    } else if (!literalRun(1)) {
      goto done;
    }
    next = TNext::Match;
    if (dst >= limit) goto done;
  }
  {
    // The position field's width changes only at powers of two: kept from
    // one match to the next, it does not wait for the output length, and
    // neither does the mask that finds the end of the count code after it.
    unsigned width = BitWidth(static_cast<std::uint16_t>(dst));
    std::size_t widthEnd = std::size_t{1} << width;
    std::uint64_t matchStops = kStopBits >> width;
    for (;;) {
      if (dst >= widthEnd) [[unlikely]] {
        width = BitWidth(static_cast<std::uint16_t>(dst));
        widthEnd = std::size_t{1} << width;
        matchStops = kStopBits >> width;
      }
      std::uint64_t w = in.Peek();
      unsigned pairs = CodePairBits(w, width, matchStops);
      // The position field, the count code and the flag bit after it.
      if (pairs > 30 || width + pairs + 2 > in.Avail()) {
        if (!in.CanRefill()) break;
        in.Refill();
        w = in.Peek();
        pairs = CodePairBits(w, width, matchStops);
        if (pairs > 30) break;
      }
      const std::size_t from = static_cast<std::size_t>(w >> (64 - width));
      const std::size_t total = CodeValue(w, width, pairs) + 2;
      // A source at or past the output length reads bytes not yet written.
      if (dst + total > limit || from >= dst) break;
      in.Skip(width + pairs + 1);
      if constexpr (kKeepOutput) CopyMatchBytes(out, from, dst, total);
      dst += total;
      next = TNext::Flag;
      if (dst >= limit) break;
      if ((in.Peek() >> 63) != 0) {
        in.Skip(1);
      } else if (!literalRun(1)) {
        break;
      }
      next = TNext::Match;
      if (dst >= limit) break;
    }
  }
done:
  const std::size_t bit = in.BitPos(bits);
  FDstPos = static_cast<std::uint16_t>(dst);
  FSrcPos = static_cast<std::uint16_t>(lit - FSrc);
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
    std::size_t chunk =
        std::min<std::size_t>({n, 65536u - FSrcPos, 65536u - FDstPos, FSrcLen - FSrcPos});
    if constexpr (kKeepOutput) {
      if (FDstPos >= FDstLen) {
        Fail(TCodecStatus::OutputFull);
        return;
      }
      chunk = std::min<std::size_t>(chunk, FDstLen - FDstPos);
      std::memmove(FDst + FDstPos, FSrc + FSrcPos, chunk);
    }
    FSrcPos = static_cast<std::uint16_t>(FSrcPos + chunk);
    if (FSrcPos == 0) FSrcLapped = true;  // the chunk ended at index 65536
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
      // The common case: no wrap, everything inside the buffer.
      CopyMatchBytes(FDst, from, to, total);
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
