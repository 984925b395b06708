// The insert fit rule: the mode's choice, the trailing-byte rule, the span
// with and without a fill, and the does-not-fit facts, over streams of
// chosen sizes; then the rule over the real codec.
#include "engine/insert_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/scan_images.h"

namespace {
using vokt::PackMode;
using vokt::Status;
using vokt::engine::InsertMode;
using vokt::engine::InsertPlan;
using vokt::engine::PackedStream;

// size is the length of the stream and needed the least room it can live in. They differ where the
// final byte may be left out: {101, 100} is a stream of 101 bytes that a room of 100 still takes.
struct Sizes {
  std::size_t size, needed;
};

// A packer that gives streams of the sizes asked for, and counts its calls.
struct FakePacker {
  Sizes greedy, smallest;
  int calls = 0;
  // The returned function holds a pointer to this object, so the FakePacker must outlive it and
  // stay where it is; calls made through a copy of the function add to the same count.
  vokt::engine::Packer Get() {
    return [this](PackMode mode, PackedStream& out) {
      ++calls;
      const Sizes s = mode == PackMode::Smallest ? smallest : greedy;
      out.stream.assign(s.size, 0xAB);
      out.needed = s.needed;
      out.mode = mode;
      return Status::Ok;
    };
  }
};

struct Case {
  const char* what;
  InsertMode mode;
  Sizes greedy, smallest;
  std::size_t room;
  bool filling;
  // expected
  PackMode used;
  bool fits;
  // stream_bytes is what gets written, span what the insert covers, after is room less
  // stream_bytes, and over is needed less room. With a room of 120 and 100 bytes written, after is
  // 20 whether or not a fill makes span 120. When the stream does not fit, the first three are 0;
  // one of 105 bytes that needs 104 is over a room of 100 by 4, not 5.
  std::size_t stream_bytes, span, after, over;
  // Filled in when Greedy was asked for and does not fit, the one case where a stream not chosen
  // has something to tell; in the other rows it stays empty.
  std::optional<std::size_t> smallest_needed;
  bool smallest_fits;
  // Holds the planner to a second pack only when the greedy stream does not fit; packing both up
  // front could give the same plan but would fail here.
  int packs;
};

TEST(InsertPlan, FollowsTheRuleForEachMode) {
  const auto G = PackMode::Greedy;
  const auto S = PackMode::Smallest;
  const Case cases[] = {
      {"greedy fits with room to spare",
       InsertMode::Greedy,
       {100, 100},
       {90, 90},
       120,
       false,
       G,
       true,
       100,
       100,
       20,
       0,
       std::nullopt,
       false,
       1},
      {"a fill makes the span the whole room",
       InsertMode::Greedy,
       {100, 100},
       {90, 90},
       120,
       true,
       G,
       true,
       100,
       120,
       20,
       0,
       std::nullopt,
       false,
       1},
      {"the final byte is left out when only it does not fit",
       InsertMode::Greedy,
       {101, 100},
       {90, 90},
       100,
       false,
       G,
       true,
       100,
       100,
       0,
       0,
       std::nullopt,
       false,
       1},
      {"the final byte is written when it fits",
       InsertMode::Greedy,
       {101, 100},
       {90, 90},
       101,
       true,
       G,
       true,
       101,
       101,
       0,
       0,
       std::nullopt,
       false,
       1},
      {"greedy over, smallest would fit",
       InsertMode::Greedy,
       {110, 110},
       {95, 94},
       100,
       false,
       G,
       false,
       0,
       0,
       0,
       10,
       94,
       true,
       2},
      {"greedy over, smallest over too",
       InsertMode::Greedy,
       {110, 110},
       {105, 104},
       100,
       true,
       G,
       false,
       0,
       0,
       0,
       10,
       104,
       false,
       2},
      {"a smallest stream over has nothing better to offer",
       InsertMode::Smallest,
       {110, 110},
       {105, 104},
       100,
       false,
       S,
       false,
       0,
       0,
       0,
       4,
       std::nullopt,
       false,
       1},
      {"smallest fits",
       InsertMode::Smallest,
       {110, 110},
       {95, 95},
       100,
       false,
       S,
       true,
       95,
       95,
       5,
       0,
       std::nullopt,
       false,
       1},
      {"auto keeps greedy when it fits",
       InsertMode::Auto,
       {100, 100},
       {90, 90},
       100,
       false,
       G,
       true,
       100,
       100,
       0,
       0,
       std::nullopt,
       false,
       1},
      {"auto takes smallest when greedy does not fit",
       InsertMode::Auto,
       {110, 110},
       {95, 94},
       100,
       false,
       S,
       true,
       95,
       95,
       5,
       0,
       std::nullopt,
       false,
       2},
      {"auto with neither fitting reports the smallest",
       InsertMode::Auto,
       {110, 110},
       {105, 104},
       100,
       false,
       S,
       false,
       0,
       0,
       0,
       4,
       std::nullopt,
       false,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePacker packer{c.greedy, c.smallest};
    InsertPlan plan;
    ASSERT_EQ(vokt::engine::PlanInsert(c.mode, c.room, c.filling, packer.Get(), plan), Status::Ok);
    EXPECT_EQ(plan.chosen.mode, c.used);
    EXPECT_EQ(plan.fit.fits, c.fits);
    EXPECT_EQ(plan.fit.stream_bytes, c.stream_bytes);
    EXPECT_EQ(plan.fit.span, c.span);
    EXPECT_EQ(plan.fit.after, c.after);
    EXPECT_EQ(plan.fit.over, c.over);
    EXPECT_EQ(plan.smallest_needed, c.smallest_needed);
    EXPECT_EQ(plan.smallest_fits, c.smallest_fits);
    EXPECT_EQ(packer.calls, c.packs);
  }
}

TEST(InsertPlan, PassesOnThePackersFailure) {
  for (const InsertMode mode : {InsertMode::Greedy, InsertMode::Smallest, InsertMode::Auto}) {
    InsertPlan plan;
    // Set beforehand so that the check below shows PlanInsert clearing it; a value already false
    // would prove nothing.
    plan.fit.fits = true;
    // Fails at the first call and leaves its output untouched, so no stream can reach the plan
    // from here.
    const vokt::engine::Packer failing = [](PackMode, PackedStream&) {
      return Status::StreamTooLong;
    };
    EXPECT_EQ(vokt::engine::PlanInsert(mode, 100, false, failing, plan), Status::StreamTooLong);
    EXPECT_FALSE(plan.fit.fits);
    EXPECT_TRUE(plan.chosen.stream.empty());
  }
}

TEST(InsertPlan, ModeNamesGoBothWays) {
  for (const InsertMode mode : {InsertMode::Greedy, InsertMode::Smallest, InsertMode::Auto}) {
    EXPECT_EQ(vokt::engine::InsertModeFromName(vokt::engine::InsertModeName(mode)), mode);
  }
  // Names must match to the letter: a capital, a shortened form or a trailing space gives nullopt.
  for (const char* other : {"", "Greedy", "small", "auto ", "fastest"}) {
    EXPECT_EQ(vokt::engine::InsertModeFromName(other), std::nullopt) << other;
  }
}

// With the real codec: the chosen stream is the codec's own for its mode,
// and the room's bytes as planned decode back to the input.
TEST(InsertPlan, OverTheCodecPlansStreamsThatDecodeBack) {
  const std::vector<std::uint8_t> plain = vokt::test::EnglishText(3000, 7);
  vokt::Codec codec;
  const vokt::engine::Packer pack = vokt::engine::CodecPacker(codec, plain.data(), plain.size());
  PackedStream greedy, smallest;
  ASSERT_EQ(pack(PackMode::Greedy, greedy), Status::Ok);
  ASSERT_EQ(pack(PackMode::Smallest, smallest), Status::Ok);
  // The room below depends on this gap. With needs of 1400 and 1440 it would be 1420; the halving
  // rounds down, so even a gap of 1 leaves a room that takes the smallest stream and refuses the
  // greedy one.
  ASSERT_LT(smallest.needed, greedy.needed) << "the input should gain from the smallest mode";
  // A room between the two: auto takes smallest; greedy says smallest fits.
  const std::size_t room = smallest.needed + (greedy.needed - smallest.needed) / 2;
  InsertPlan plan;
  ASSERT_EQ(vokt::engine::PlanInsert(InsertMode::Auto, room, true, pack, plan), Status::Ok);
  ASSERT_TRUE(plan.fit.fits);
  EXPECT_EQ(plan.chosen.stream, smallest.stream);
  std::vector<std::uint8_t> roomBytes(room, 0x5A);
  // Copies stream_bytes and not the whole stream, since a plan may leave the final byte out.
  // Unpack then gets the entire room, so it has to stop at the stream's end whatever 0x5A bytes
  // lie behind it.
  std::copy_n(plan.chosen.stream.begin(), plan.fit.stream_bytes, roomBytes.begin());
  std::vector<std::uint8_t> out(vokt::kMaxUnpackedSize + 1);
  const vokt::Result r = vokt::Unpack(roomBytes.data(), roomBytes.size(), out.data(), out.size());
  ASSERT_TRUE(r.ok());
  out.resize(r.written);
  EXPECT_EQ(out, plain);

  // The same plan object is used again, still holding the fitting result from Auto, so the fields
  // checked below must be rewritten by this call.
  ASSERT_EQ(vokt::engine::PlanInsert(InsertMode::Greedy, room, false, pack, plan), Status::Ok);
  EXPECT_FALSE(plan.fit.fits);
  EXPECT_EQ(plan.fit.over, greedy.needed - room);
  EXPECT_EQ(plan.smallest_needed, smallest.needed);
  EXPECT_TRUE(plan.smallest_fits);
}

}  // namespace
