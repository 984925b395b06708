// The Quorvane packed-stream codec.
//
// A packed stream is a 4-byte header (unpacked size, then literal-area length
// plus 2, both 16-bit big-endian), a literal area of raw bytes in output order,
// and an MSB-first bit stream of tokens:
//
//   initial literal run  : count code n, then n bytes from the literal area
//   match                : position field p (BitWidth(output length) bits),
//                          count code c; copies c + 2 bytes from output[p] on,
//                          one byte at a time, so an overlapping source repeats
//   flag (after a match) : 1 = another match follows, 0 = literal run + match
//
// Decoding stops as soon as the output length, taken between tokens, reaches
// the unpacked size. Count codes are Elias-gamma-like: start at 1, each 0 bit
// is followed by a data bit shifted in, a 1 bit ends the code.
//
// Every size, position and counter of the format is 16 bits wide, and the
// wrap-around of those counters is part of how malformed streams decode. This
// class keeps that arithmetic exactly, and adds what the bare format lacks:
// explicit buffer bounds, so no call ever reads or writes outside the memory
// it was given, and a work limit, so decoding ends on every input. What went
// wrong, if anything, is left in Status().
//
// The codec touches no file and no console; it works on caller-owned memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/bit_writer.h"
#include "match_finder.h"

namespace vokt {

// Entry i is the number of significant bits of i (0 for 0).
extern const std::uint8_t BitWidthTable[256];

// Bit n (0 = least significant) of x, as 0 or 1.
constexpr std::uint16_t GetBit(std::uint16_t x, std::uint8_t n) { return (x >> n) & 1u; }

// Significant bits of x, 0 to 16: the width of a position field at output
// length (or input position) x. One table lookup, no loop. Every width of
// the format comes from here (std::bit_width only sizes tables elsewhere).
inline std::uint8_t BitWidth(std::uint16_t x) {
  return (x >> 8) == 0 ? BitWidthTable[x] : static_cast<std::uint8_t>(8 + BitWidthTable[x >> 8]);
}

// What the last Decompress, PackedSize or Compress call ran into.
enum class TCodecStatus : std::uint8_t {
  Ok,
  // Decoding needed a source byte at or past the end of the source buffer:
  // the stream is cut short. Decoding stopped there.
  CutShort,
  // Decoding went on past the work limit (see kMaxDecodeLaps) without
  // reaching its unpacked size: a stream that, by the rules, never ends.
  Endless,
  // The destination buffer of Decompress is smaller than an output position
  // the stream writes to. Cannot happen with a buffer of kMinDecodeBuffer.
  OutputFull,
  // Compress was given no bytes: the format has no stream that decodes to
  // nothing (every stream starts with a literal run of at least one byte).
  EmptyInput,
  // Compress would produce a stream longer than 65535 bytes, or longer than
  // the destination buffer: no stream with an overflowed field is written.
  StreamTooLong,
};

class TCompressor {
 public:
  // The most bytes a packed stream, and its unpacked data, can have.
  static constexpr std::size_t kMaxStreamSize = 65535;
  // Output writes never go past index 65535, so a Decompress destination of
  // this size is never too small.
  static constexpr std::size_t kMinDecodeBuffer = 65536;
  // Decoding gives up (Status Endless) once its output counter or its
  // bit-stream counter has wrapped around this many times: the 16-bit
  // counters can otherwise cycle for ever on a malformed stream. A stream
  // the encoder writes never wraps either counter even once.
  static constexpr std::uint32_t kMaxDecodeLaps = 64;

  TCompressor();

  // Decodes the stream at Src[0..SrcLen) into Dst[0..DstLen). Returns the
  // output length, which is the unpacked size for a well-formed stream.
  // Promises: reads only Src[0..SrcLen) and Dst[0..DstLen), writes only
  // Dst[0..min(DstLen, 65536)). A match that copies from at or past the end of
  // Dst reads zeros there, as from a cleared buffer. Ends on every input.
  std::uint16_t Decompress(const std::uint8_t* Src, std::size_t SrcLen, std::uint8_t* Dst,
                           std::size_t DstLen);

  // Runs the same decoding without keeping its output, and returns how many
  // bytes of Src it consumed: 4 + literal bytes taken + bit-stream bytes
  // fetched, modulo 65536. Which bytes decoding reads never depends on the
  // bytes it writes, so this is exactly what Decompress consumes.
  std::uint16_t PackedSize(const std::uint8_t* Src, std::size_t SrcLen);

  // Packs Src[0..Size) into one stream at Dst[0..DstLen) and returns its
  // length. Greedy: at each position the longest earlier match that ends
  // within the input, the nearest among equally long ones, is taken when it
  // has 3 bytes or more. Returns 0, writes nothing past the header and sets
  // Status when the input is empty or the stream would not fit (see
  // TCodecStatus). Never writes outside Dst[0..DstLen).
  std::uint16_t Compress(const std::uint8_t* Src, std::uint8_t* Dst, std::uint16_t Size,
                         std::size_t DstLen);

  TCodecStatus Status() const { return FStatus; }
  // After Decompress: the bytes of the source it consumed, as PackedSize
  // counts them.
  std::uint16_t Consumed() const { return static_cast<std::uint16_t>(FSrcPos + FBitPos); }
  // After Decompress or PackedSize: how far into Src the stream reaches, the
  // end of the last byte decoding read, with the literal area and the bit
  // stream each counted once even where they overlap. Consumed counts the
  // format's way, literal reads and bit-stream fetches added up, which on a
  // malformed stream can pass the bytes there are (a literal run that runs
  // into the bit stream counts those bytes twice). Never more than SrcLen.
  std::size_t StreamEnd() const;

  // Shared pieces of both directions.
  void Reset();
  std::uint16_t ReadWordBE(std::uint16_t Pos) const;
  std::uint8_t BitLength(std::uint16_t x) const;

 private:
  // Decoder (decoder.cpp).
  template <bool kKeepOutput>
  void Decode(const std::uint8_t* Src, std::size_t SrcLen, std::uint8_t* Dst, std::size_t DstLen);
  // What the decoder reads next: the initial literal run, a match, or the
  // flag bit after a match.
  enum class TNext : std::uint8_t { InitialRun, Match, Flag };
  template <bool kKeepOutput>
  void DecodeFast(TNext& next);
  template <bool kKeepOutput>
  void CopyLiteralRun();
  template <bool kKeepOutput>
  void CopyMatch(std::uint16_t Position);
  std::uint16_t ReadPosition();
  std::uint16_t ReadCount();
  std::uint16_t ReadBits(std::uint8_t Count);
  std::uint16_t ReadBit();
  void LoadBitByte();
  void Fail(TCodecStatus Why);

  // Encoder (encoder.cpp).
  std::uint16_t CountLiterals();
  bool FindMatches();
  void EmitLiteralRun(std::uint16_t Count);
  void EmitMatch(std::uint16_t Position, std::uint16_t Length);
  void WritePosition(std::uint16_t Position);
  void WriteCount(std::uint16_t Value);
  void WriteBits(std::uint16_t Value, std::uint8_t Count);

  // The format's own state, with the format's widths.
  const std::uint8_t* FSrc = nullptr;
  std::uint8_t* FDst = nullptr;
  std::uint16_t FSize = 0;
  std::uint16_t FSrcPos = 0;
  std::uint16_t FDstPos = 0;
  std::uint8_t FBitBuf = 0;
  std::int8_t FBitCnt = 0;
  std::uint16_t FBitPos = 0;
  std::uint16_t FMatchLen = 0;
  std::uint16_t FMatchPos = 0;

  // Bounds and bookkeeping that keep every call inside its memory and time.
  TCodecStatus FStatus = TCodecStatus::Ok;
  std::size_t FSrcLen = 0;             // decoder: readable bytes at FSrc
  std::size_t FDstLen = 0;             // decoder: bytes at FDst; encoder: literal room
  std::size_t FBitsOffset = 0;         // decoder: index of the bit stream in FSrc
  std::uint32_t FDstLaps = 0;          // decoder: wraps of FDstPos
  std::uint32_t FBitLaps = 0;          // decoder: wraps of FBitPos
  bool FSrcLapped = false;             // decoder: FSrcPos has wrapped
  std::vector<std::uint8_t> FScratch;  // encoder: the bit stream being built
  TBitWriter FBitWriter{nullptr, 0};   // encoder: writes it
  // encoder: the match at each position asked. Made by the first Compress,
  // so that a decoder, which never needs it, is cheap to make.
  std::unique_ptr<TMatchFinder> FMatches;
};

}  // namespace vokt
