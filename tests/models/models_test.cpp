// The plain model decoder and the step-by-step reference encoder on the known
// streams. The fuzzers and the decoder and encoder tests hold the codec
// against these two, which is worth something only while they themselves
// give the documented bytes.
#include <gtest/gtest.h>

#include "codec/ucompressor.h"
#include "models/model_decoder.h"
#include "models/reference_search.h"
#include "support/bytes.h"
#include "support/known_streams.h"

namespace vokt {
namespace {

using test::Bytes;
using test::DecodedWith;
using test::Hex;
using test::kKnownStreams;
using test::KnownStream;
using test::ToHex;

TEST(ModelDecoder, DecodesTheDocumentedStreams) {
  // Without this the comparisons with the model would prove nothing.
  for (const KnownStream& k : kKnownStreams) {
    SCOPED_TRACE(k.what);
    const Bytes src = Hex(k.packed);
    model::ModelDecoder m;
    const model::Result r = m.Run(src, Bytes(TCompressor::kMinDecodeBuffer, 0x5A), true);
    const model::Result measured = m.Run(src, {}, false);
    if (k.status != TCodecStatus::Ok) {
      const model::Outcome failed =
          k.status == TCodecStatus::CutShort ? model::Outcome::CutShort : model::Outcome::Endless;
      EXPECT_EQ(r.outcome, failed);
      EXPECT_EQ(measured.outcome, failed);
      continue;
    }
    EXPECT_EQ(r.outcome, model::Outcome::Ok);
    const Bytes expect = DecodedWith(k, 0x5A);
    ASSERT_EQ(r.outputLength, expect.size());
    EXPECT_EQ(ToHex(Bytes(r.dst.begin(), r.dst.begin() + r.outputLength)), ToHex(expect));
    EXPECT_EQ(r.consumed, k.packedSize);
    EXPECT_EQ(measured.consumed, k.packedSize);
  }
}

TEST(ReferenceEncoder, PacksTheDocumentedExamples) {
  for (const KnownStream& k : kKnownStreams) {
    if (k.plain == nullptr) continue;
    SCOPED_TRACE(k.what);
    const Bytes input = Hex(k.plain);
    const Bytes packed =
        test::ReferenceEncoder().Compress(input.data(), static_cast<std::uint32_t>(input.size()));
    EXPECT_EQ(ToHex(packed), ToHex(Hex(k.packed)));
  }
}

}  // namespace
}  // namespace vokt
