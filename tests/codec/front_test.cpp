// The library front: argument order, statuses and the consumed count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/known_streams.h"
#include "vokt/codec.hpp"

namespace vokt {
namespace {

using test::Bytes;
using test::Hex;

const Bytes kExamplePlain = Hex(test::Known("worked_example").plain);
const Bytes kExampleStream = Hex(test::Known("worked_example").packed);

TEST(Front, PacksAndUnpacksTheWorkedExample) {
  Codec codec;
  Bytes packed(PackBound(kExamplePlain.size()));
  const Result p =
      codec.Pack(kExamplePlain.data(), kExamplePlain.size(), packed.data(), packed.size());
  ASSERT_EQ(p.status, Status::Ok);
  EXPECT_EQ(p.consumed, kExamplePlain.size());
  packed.resize(p.written);
  EXPECT_EQ(packed, kExampleStream);

  // Bytes after the stream are not part of it.
  Bytes image = kExampleStream;
  image.insert(image.end(), {0xFF, 0xFF, 0xFF});
  Bytes out(kMaxUnpackedSize);
  const Result u = codec.Unpack(image.data(), image.size(), out.data(), out.size());
  ASSERT_EQ(u.status, Status::Ok);
  EXPECT_EQ(u.consumed, kExampleStream.size());
  out.resize(u.written);
  EXPECT_EQ(out, kExamplePlain);

  const Result s = codec.PackedSize(image.data(), image.size());
  EXPECT_EQ(s.status, Status::Ok);
  EXPECT_EQ(s.consumed, kExampleStream.size());

  const Result h = UnpackedSize(image.data(), image.size());
  EXPECT_EQ(h.status, Status::Ok);
  EXPECT_EQ(h.written, 18u);
}

TEST(Front, RefusesWhatNoStreamCanHold) {
  Bytes big(kMaxUnpackedSize + 1, 0x41);
  Bytes dst(PackBound(big.size()));
  EXPECT_EQ(Pack(big.data(), big.size(), dst.data(), dst.size()).status, Status::InputTooLarge);
  EXPECT_EQ(Pack(big.data(), 0, dst.data(), dst.size()).status, Status::EmptyInput);
  // Random bytes of the largest size do not compress below 65535 bytes.
  const Bytes noise = test::RandomBytes(kMaxUnpackedSize, 7);
  EXPECT_EQ(Pack(noise.data(), noise.size(), dst.data(), dst.size()).status, Status::StreamTooLong);
}

TEST(Front, AShortDestinationIsRefusedAndLeftAlone) {
  for (PackMode mode : {PackMode::Greedy, PackMode::Smallest}) {
    Bytes dst(kExampleStream.size() - 1, 0xEE);
    const Result r = Pack(kExamplePlain.data(), kExamplePlain.size(), dst.data(), dst.size(), mode);
    EXPECT_EQ(r.status, Status::DestinationTooSmall);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(dst, Bytes(dst.size(), 0xEE));
  }
  Bytes out(kExamplePlain.size() - 1);
  EXPECT_EQ(Unpack(kExampleStream.data(), kExampleStream.size(), out.data(), out.size()).status,
            Status::DestinationTooSmall);
}

TEST(Front, PackBoundHoldsForEveryKindOfInput) {
  for (std::size_t n : {1u, 2u, 100u, 4096u, 60000u}) {
    for (unsigned alphabet : {2u, 16u, 256u}) {
      const Bytes in = test::RandomBytes(n, static_cast<std::uint32_t>(n + alphabet), alphabet);
      for (PackMode mode : {PackMode::Greedy, PackMode::Smallest}) {
        Bytes dst(PackBound(n));
        const Result r = Pack(in.data(), in.size(), dst.data(), dst.size(), mode);
        if (r.status == Status::StreamTooLong) continue;
        ASSERT_EQ(r.status, Status::Ok) << n << " " << alphabet;
        Bytes out(n);
        const Result u = Unpack(dst.data(), r.written, out.data(), out.size());
        ASSERT_EQ(u.status, Status::Ok);
        EXPECT_EQ(u.consumed, r.written);
        EXPECT_EQ(out, in);
      }
    }
  }
}

// Every known stream through the front, into the room that always suffices:
// the bytes and the status of the codec, and a `consumed` that is the
// stream's reach into its source. Where the format's own count adds literal
// reads and bit-stream fetches up past the bytes there are, the front counts
// each byte once.
TEST(Front, UnpacksEveryKnownStreamIntoTheRoomThatAlwaysSuffices) {
  struct Reach {
    const char* name;
    std::size_t consumed;
  };
  const Reach overlapping[] = {{"empty_size", 5}, {"no_literal_area", 5}, {"output_wraps", 14}};
  for (const test::KnownStream& k : test::kKnownStreams) {
    SCOPED_TRACE(k.what);
    const Bytes src = Hex(k.packed);
    Bytes out(kUnpackRoom, 0xEE);
    const Result u = Unpack(src.data(), src.size(), out.data(), out.size());
    const Result m = PackedSize(src.data(), src.size());
    if (k.status != TCodecStatus::Ok) {
      EXPECT_EQ(u.status, Status::CutShort);
      EXPECT_EQ(m.status, Status::CutShort);
      continue;
    }
    ASSERT_EQ(u.status, Status::Ok);
    out.resize(u.written);
    EXPECT_EQ(test::ToHex(out), test::ToHex(test::DecodedWith(k, 0xEE)));
    std::size_t reach = k.packedSize;
    for (const Reach& r : overlapping) {
      if (std::string_view(r.name) == k.name) reach = r.consumed;
    }
    EXPECT_EQ(u.consumed, reach);
    EXPECT_LE(u.consumed, src.size());
    EXPECT_EQ(m.status, Status::Ok);
    EXPECT_EQ(m.consumed, u.consumed);
  }
}

// The header's size is what a well-formed stream unpacks to, not a room that
// always suffices: this stream wraps its output position and writes past it.
TEST(Front, TheHeadersSizeIsNoRoomForAStreamThatWritesPastIt) {
  const Bytes src = Hex(test::Known("output_wraps").packed);
  const Result header = UnpackedSize(src.data(), src.size());
  ASSERT_EQ(header.status, Status::Ok);
  Bytes out(header.written);
  EXPECT_EQ(Unpack(src.data(), src.size(), out.data(), out.size()).status,
            Status::DestinationTooSmall);
  out.resize(kUnpackRoom);
  const Result u = Unpack(src.data(), src.size(), out.data(), out.size());
  ASSERT_EQ(u.status, Status::Ok);
  EXPECT_GT(u.written, header.written);
  // A larger room changes nothing.
  Bytes more(2 * kUnpackRoom, 0x00);
  const Result v = Unpack(src.data(), src.size(), more.data(), more.size());
  EXPECT_EQ(v.status, Status::Ok);
  EXPECT_EQ(v.written, u.written);
  EXPECT_TRUE(
      std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(u.written), more.begin()));
}

TEST(Front, CutShortAndHeaderlessSources) {
  Bytes out(64);
  const Result r = Unpack(kExampleStream.data(), kExampleStream.size() - 2, out.data(), out.size());
  EXPECT_EQ(r.status, Status::CutShort);
  EXPECT_EQ(UnpackedSize(kExampleStream.data(), 3).status, Status::SourceTooShort);
  EXPECT_EQ(PackedSize(kExampleStream.data(), 2).status, Status::CutShort);
  EXPECT_STRNE(StatusText(Status::Endless), "");
}

}  // namespace
}  // namespace vokt
