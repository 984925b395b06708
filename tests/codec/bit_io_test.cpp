// The bit writer against a model that writes one bit at a time, and the
// count codes it writes read back by the decoder's window.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"

namespace vokt {
namespace {

// MSB-first, a bit at a time: what any writer must produce.
struct BitModel {
  std::vector<std::uint8_t> bytes;
  std::size_t bits = 0;
  void Bit(unsigned b) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (b != 0) bytes.back() |= static_cast<std::uint8_t>(0x80u >> (bits % 8));
    ++bits;
  }
  void Bits(std::uint32_t v, unsigned count) {
    while (count-- != 0) Bit((v >> count) & 1u);
  }
  void CountCode(std::uint32_t v) {
    int top = 31;
    while (top > 0 && ((v >> top) & 1u) == 0) --top;
    for (int i = top - 1; i >= 0; --i) {
      Bit(0);
      Bit((v >> i) & 1u);
    }
    Bit(1);
  }
};

TEST(BitWriter, WritesWhatABitAtATimeWriterWrites) {
  std::mt19937 gen(7);
  const auto rng = [&gen] { return static_cast<std::uint32_t>(gen()); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    BitModel model;
    std::vector<std::pair<std::uint32_t, unsigned>> writes;  // count 33 = a count code
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      const unsigned count = rng() % 34;
      const std::uint32_t value = rng();
      writes.emplace_back(count == 33 ? value & 0xFFFFu : value, count);
      if (count == 33) {
        model.CountCode(value & 0xFFFFu);
      } else {
        model.Bits(value, count);
      }
    }
    // Exactly the stream's bytes, and a guard byte after them.
    std::vector<std::uint8_t> out(model.bytes.size() + 1, 0xA5);
    TBitWriter w(out.data(), model.bytes.size());
    for (const auto& [value, count] : writes) {
      if (count == 33) {
        w.CountCode(value);
      } else {
        w.Bits(value, count);
      }
    }
    EXPECT_EQ(w.BitsWritten(), model.bits);
    w.Finish();
    EXPECT_FALSE(w.Overflowed());
    EXPECT_EQ(w.BytesStored(), model.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end() - 1), model.bytes);
    EXPECT_EQ(out.back(), 0xA5);
  }
}

TEST(BitWriter, ReportsAndStopsAtAFullBuffer) {
  // 9 bytes of bits into room for 8, 5 and 0: the room is filled with the
  // first bytes, the overflow is reported, and nothing past it is written.
  for (std::size_t room : {8u, 5u, 0u}) {
    SCOPED_TRACE(room);
    std::vector<std::uint8_t> out(room + 4, 0xA5);
    TBitWriter w(out.data(), room);
    for (int i = 0; i < 3; ++i) w.Bits(0xFFFFFFu, 24);
    w.Finish();
    EXPECT_TRUE(w.Overflowed());
    EXPECT_EQ(w.BytesStored(), room);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < room ? 0xFF : 0xA5) << i;
  }
}

TEST(BitWriter, CountCodesReadBackThroughTheDecodersWindow) {
  // Each value behind a varying number of lead bits, so the code starts at
  // every offset of a byte and of the window; the decoder's fast path reads
  // codes of up to 15 data bits.
  for (std::uint32_t v = 0; v < 65536; v += (v < 600 ? 1 : 97)) {
    const unsigned lead = v % 17;
    std::vector<std::uint8_t> out(16, 0);
    TBitWriter w(out.data(), out.size());
    w.Bits(0x1234u, lead);
    w.CountCode(v);
    const std::size_t codeBits = w.BitsWritten() - lead;
    w.Finish();
    BitWindow in(out.data(), lead, out.data() + out.size());
    const std::uint64_t word = in.Peek();
    const unsigned pairs = CodePairBits(word, 0, kStopBits);
    ASSERT_LE(pairs, 30u) << v;
    EXPECT_EQ(pairs + 1, codeBits) << v;
    EXPECT_EQ(CodeValue(word, 0, pairs), v < 2 ? 1u : v) << v;
  }
}

}  // namespace
}  // namespace vokt
