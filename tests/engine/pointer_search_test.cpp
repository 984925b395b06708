// The pointer search: on made-up LoROM- and GBA-like images it finds the
// true pointers, keeps no false one in a table, and never takes a pointer's
// bytes twice or from inside a stream; on small images each of its rules.
#include "engine/pointer_search.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/pointer_images.h"

namespace vokt::engine {
namespace {

using test::Bytes;

// Hands the search just each stream's offset and length; the true pointers stay with the test, so
// the search cannot lean on them.
std::vector<KnownStream> Known(const test::PointerImage& made) {
  std::vector<KnownStream> streams;
  for (const test::PlacedStream& s : made.streams) streams.push_back({s.offset, s.length});
  return streams;
}

struct Made {
  test::ImageKind kind;
  std::uint32_t seed;
};

class MadeImages : public ::testing::TestWithParam<Made> {};

// A false pointer that stands alone is tolerated here as long as it overlaps nothing. A false one
// inside a table fails at once, since a caller would take the whole table as found.
TEST_P(MadeImages, FindsTheTruePointersAndNoFalseOneInATable) {
  const test::PointerImage made = test::MakePointerImage(GetParam().kind, GetParam().seed);
  const std::vector<KnownStream> streams = Known(made);
  const PointerSearch found =
      FindPointers(made.image, streams, LikelyReadings(made.image.size(), {}));

  // Keyed by offset for the lookup below. The map holds addresses into made.pointers, which is
  // const and outlives it.
  std::map<std::uint64_t, const test::TruePointer*> truth;
  for (const test::TruePointer& p : made.pointers) truth[p.at] = &p;
  std::size_t hits = 0, loneHits = 0;
  // One past the last byte of the pointer before. Comparing only with that neighbour is enough
  // because the results must come in rising order of offset; one out of order fails the same
  // check.
  std::uint64_t end = 0;
  for (const FoundPointer& p : found.pointers) {
    EXPECT_GE(p.at, end) << "two pointers share bytes at " << p.at;
    end = p.at + p.reading.format->width;
    const auto it = truth.find(p.at);
    // Right means all of place, stream, format and base. The formats are compared by address, so
    // both sides must point at the same format object.
    const bool right = it != truth.end() && it->second->stream == p.stream &&
                       it->second->format == p.reading.format && it->second->base == p.reading.base;
    if (right) ++hits;
    if (right && !it->second->in_table) ++loneHits;
    // The last number in the message is 1 when a true pointer starts at this offset but was read
    // wrongly, and 0 when none starts there.
    if (!right && p.table_entries > 0) {
      ADD_FAILURE() << "false table pointer at " << p.at << " " << p.reading.format->name << "+"
                    << p.reading.base << " table " << p.table_start << "/" << p.table_stride << "x"
                    << p.table_entries << " truth " << (it != truth.end());
    }
    for (const KnownStream& s : streams) {
      // Overlap of two half-open ranges. Four bytes at 0xFE against a stream at 0x100 end at 0x102
      // and fail; at 0xFC they end at 0x100, just touch the stream, and pass.
      EXPECT_FALSE(p.at < s.offset + s.length && s.offset < end) << "pointer inside a stream";
    }
  }
  // 95 percent in whole numbers: of 40 true pointers, 38 hits give 3800 against 3800 and pass, 37
  // give 3700 and fail.
  EXPECT_GE(hits * 100, made.pointers.size() * 95) << hits << " of " << made.pointers.size();
  EXPECT_GT(loneHits, 0u) << "no lone true pointer was kept";
  // An exact count, so a table reported in two pieces fails even when every pointer in it is
  // right.
  EXPECT_EQ(found.tables, 3u);
}

INSTANTIATE_TEST_SUITE_P(PointerSearch, MadeImages,
                         ::testing::Values(Made{test::ImageKind::LoRomLike, 1},
                                           Made{test::ImageKind::LoRomLike, 7},
                                           Made{test::ImageKind::GbaLike, 3}));

// Small images, one rule each: streams of 16 bytes at 0x100, 0x200, ...;
// pointer bytes written into zeros.
struct Case {
  const char* name;
  // le32 values written at offsets
  std::vector<std::pair<std::uint64_t, std::uint32_t>> words;
  // expected kept pointers: offset, format name, whether in a table
  std::vector<std::tuple<std::uint64_t, const char*, bool>> kept;
  std::size_t doubtful;
};

TEST(PointerSearchRules, EachCase) {
  // In the GBA case 0x08000100 is stored as 00 01 00 08. Its first three bytes alone read as le24
  // 0x000100, also the offset of a stream, so two readings compete for the same bytes and the le32
  // one with base 0x08000000 must win. In the gap case the zeros at 0x18 leave two runs of two,
  // and all four matches end up doubtful.
  const Case cases[] = {
      {"an le32 table of three streams",
       {{0x10, 0x100}, {0x14, 0x200}, {0x18, 0x300}},
       {{0x10, "le32", true}, {0x14, "le32", true}, {0x18, "le32", true}},
       0},
      {"a GBA table wins over the le24 offsets its low bytes spell",
       {{0x10, 0x08000100}, {0x14, 0x08000200}, {0x18, 0x08000300}, {0x1C, 0x08000400}},
       {{0x10, "le32", true}, {0x14, "le32", true}, {0x18, "le32", true}, {0x1C, "le32", true}},
       0},
      {"one address repeated is a pattern, not a table",
       {{0x10, 0x08000100}, {0x14, 0x08000100}, {0x18, 0x08000100}, {0x1C, 0x08000100}},
       {},
       4},
      {"two streams alternating are a pattern too",
       {{0x10, 0x08000100}, {0x14, 0x08000200}, {0x18, 0x08000100}, {0x1C, 0x08000200}},
       {},
       4},
      {"a lone match in the reading of a table is kept as lone",
       {{0x10, 0x08000100}, {0x14, 0x08000200}, {0x18, 0x08000300}, {0x40, 0x08000400}},
       {{0x10, "le32", true}, {0x14, "le32", true}, {0x18, "le32", true}, {0x40, "le32", false}},
       0},
      {"a lone match in a reading without a table is doubtful", {{0x40, 0x08000400}}, {}, 1},
      {"a gap splits a run: a piece of two is no table",
       {{0x10, 0x100}, {0x14, 0x200}, {0x1C, 0x300}, {0x20, 0x400}},
       {},
       4},
      {"a table inside a stream is not searched",
       {{0x204, 0x100}, {0x208, 0x300}, {0x20C, 0x400}},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image(0x600, 0);
    std::vector<KnownStream> streams;
    // Five streams, the last at 0x500. The words of the last case fill 0x204 to 0x20F, the tail of
    // the stream at 0x200, so they count neither as kept nor as doubtful.
    for (std::uint64_t at = 0x100; at <= 0x500; at += 0x100) {
      streams.push_back({at, 16});
      image[at] = 0xA5;  // no pointer value reads as zero
    }
    for (const auto& [at, value] : c.words) {
      // The value goes in as written in the case, with any base already added.
      EncodePointer(*FindPointerFormat("le32"), value, image.data() + at);
    }
    const PointerSearch found = FindPointers(image, streams, LikelyReadings(image.size(), {}));
    // Stops the test on a mismatch, because the loop below indexes found.pointers up to the
    // expected count. Expected entries must be listed in rising order of offset.
    ASSERT_EQ(found.pointers.size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(found.pointers[i].at, std::get<0>(c.kept[i]));
      EXPECT_STREQ(found.pointers[i].reading.format->name, std::get<1>(c.kept[i]));
      EXPECT_EQ(found.pointers[i].table_entries > 0, std::get<2>(c.kept[i]));
    }
    EXPECT_EQ(found.doubtful.size(), c.doubtful);
  }
}

// Zeros read as the address of a stream at 0 everywhere: counted, not kept,
// and the memory taken does not grow with the field.
TEST(PointerSearchRules, AFieldOfZerosIsNoTableAndIsOnlyCounted) {
  const Bytes image(1u << 20, 0);
  const KnownStream streams[] = {{0, 16}};
  const auto readings = LikelyReadings(image.size(), {});
  const PointerSearch found = FindPointers(image, streams, readings);
  EXPECT_TRUE(found.pointers.empty());
  EXPECT_EQ(found.tables, 0u);
  // With a single stream the cap on candidates is kMostPerStream for each reading, however many of
  // the 1048576 offsets match.
  EXPECT_LE(found.candidates, readings.size() * kMostPerStream);
  EXPECT_GT(found.chance, image.size());
}

TEST(PointerSearchRules, ReadingsFollowTheImageAndTheCallersBase) {
  const auto has = [](const std::vector<PointerReading>& rs, const char* name, std::uint64_t base) {
    for (const PointerReading& r : rs) {
      if (std::string(r.format->name) == name && r.base == base) return true;
    }
    return false;
  };
  // A base the caller supplies is tried with formats wide enough to hold it, here be32 but not
  // le16.
  const std::uint64_t extra[] = {0x02000000};
  const auto small = LikelyReadings(1u << 20, extra);
  EXPECT_TRUE(has(small, "le32", 0x08000000));
  EXPECT_TRUE(has(small, "lorom24", 0x800000));
  EXPECT_TRUE(has(small, "be32", 0x02000000));
  EXPECT_FALSE(has(small, "le16", 0x02000000));  // beyond 16 bits
  // 64 MiB is more than the 32 MiB a GBA cartridge window spans from 0x08000000, so that base
  // drops out.
  const auto large = LikelyReadings(64u << 20, {});
  EXPECT_FALSE(has(large, "le32", 0x08000000));
  EXPECT_FALSE(has(large, "lorom24", 0x800000));
  EXPECT_TRUE(has(large, "hirom24", 0));
}

}  // namespace
}  // namespace vokt::engine
