// The decoder on arbitrary bytes, as the unpack job sees them at a wrong
// offset. Decompress and PackedSize must end, touch only the exact buffers
// they are given (heap copies of the exact size, so ASan sees any overrun),
// agree with each other, and agree with the plain model decoder, down to how
// far into the source the stream reaches.
//
// Input: one control byte, then the source bytes. The control byte picks the
// destination: bit 7 clear gives the full 65536 bytes a destination ever
// needs; bits 7 and 6 set give one of about the unpacked size the header
// announces, from one byte less to 62 more (low 6 bits - 1 more); bit 7 set
// and bit 6 clear give a short one of (low 6 bits + 1) * 1024 bytes. Its
// value is also the fill of the destination, which match sources past the
// output length read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/ucompressor.h"
#include "fuzz_check.h"
#include "models/model_decoder.h"

namespace {

using vokt::TCodecStatus;
using vokt::TCompressor;
using vokt::model::Outcome;

Outcome AsOutcome(TCodecStatus s) {
  switch (s) {
    case TCodecStatus::Ok:
      return Outcome::Ok;
    case TCodecStatus::CutShort:
      return Outcome::CutShort;
    case TCodecStatus::Endless:
      return Outcome::Endless;
    case TCodecStatus::OutputFull:
      return Outcome::OutputFull;
    default:
      break;
  }
  FUZZ_CHECK(false, "the decoder reported an encoder status %d", static_cast<int>(s));
  return Outcome::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::vector<std::uint8_t> src(data + 1, data + size);
  std::size_t dstLen = TCompressor::kMinDecodeBuffer;
  if ((control & 0xC0) == 0xC0) {
    const std::size_t announced = src.size() >= 4 ? std::size_t{src[0]} << 8 | src[1] : 0;
    dstLen = announced + (control & 0x3Fu);
    dstLen = dstLen == 0 ? 0 : dstLen - 1;
  } else if ((control & 0x80) != 0) {
    dstLen = (std::size_t{control & 0x3Fu} + 1) * 1024;
  }
  const std::vector<std::uint8_t> fill(dstLen, control);

  TCompressor codec;
  const std::uint16_t consumed = codec.PackedSize(src.data(), src.size());
  const TCodecStatus measured = codec.Status();
  const std::size_t reach = codec.StreamEnd();

  std::vector<std::uint8_t> dst = fill;
  const std::uint16_t count = codec.Decompress(src.data(), src.size(), dst.data(), dst.size());
  const TCodecStatus decoded = codec.Status();

  vokt::model::ModelDecoder model;
  const vokt::model::Result expectMeasure = model.Run(src, {}, false);
  FUZZ_CHECK(AsOutcome(measured) == expectMeasure.outcome, "PackedSize status %d, model %d",
             static_cast<int>(measured), static_cast<int>(expectMeasure.outcome));
  FUZZ_CHECK(consumed == expectMeasure.consumed, "PackedSize %u, model %u", consumed,
             expectMeasure.consumed);
  FUZZ_CHECK(measured != TCodecStatus::Ok || (reach == expectMeasure.reach && reach <= src.size()),
             "the stream reaches %zu bytes into %zu, the model %zu", reach, src.size(),
             expectMeasure.reach);

  // A stream that never ends is decoded 64 times round the 16-bit output,
  // byte by byte in the model, which costs more than all the rest of a run.
  // In a full-size destination nothing can stop decoding earlier than it
  // stops the measuring run above, so status and count are known already;
  // the bytes are compared on one such input in 16.
  if (dstLen == TCompressor::kMinDecodeBuffer && expectMeasure.outcome == Outcome::Endless &&
      src.back() % 16 != 0) {
    FUZZ_CHECK(decoded == TCodecStatus::Endless && count == expectMeasure.outputLength,
               "Decompress status %d, %u bytes; the model: endless after %u",
               static_cast<int>(decoded), count, expectMeasure.outputLength);
    return 0;
  }
  const vokt::model::Result expect = model.Run(src, fill, true);
  FUZZ_CHECK(AsOutcome(decoded) == expect.outcome, "Decompress status %d, model %d",
             static_cast<int>(decoded), static_cast<int>(expect.outcome));
  FUZZ_CHECK(count == expect.outputLength, "Decompress %u, model %u", count, expect.outputLength);
  FUZZ_CHECK(dst == expect.dst, "Decompress output differs from the model's");

  // Only a short destination can stop Decompress where PackedSize goes on.
  if (decoded != TCodecStatus::OutputFull) {
    FUZZ_CHECK(decoded == measured, "Decompress status %d, PackedSize %d",
               static_cast<int>(decoded), static_cast<int>(measured));
    FUZZ_CHECK(expect.consumed == consumed, "Decompress consumed %u, PackedSize %u",
               expect.consumed, consumed);
  } else {
    FUZZ_CHECK(dstLen < TCompressor::kMinDecodeBuffer, "output full with a full-size buffer");
  }
  return 0;
}
