// The C interface, as a C program meets it: linked against the shared
// library (vokt.dll under Wine), so a name the library forgets to export
// fails the link.
#include "vokt.h"
#include "vokt_insert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/known_streams.h"
#include "vokt/codec.hpp"

namespace {

using vokt::test::Ascii;
using vokt::test::Bytes;
using vokt::test::Hex;

// 18 plain bytes, 14 packed. The tests that give a destination one byte short derive their 17 and
// 13 from these two.
const Bytes kExamplePlain = Ascii("ABCDABCDXYXYXYABCD");
const Bytes kExampleStream = Hex("00 12 00 08 41 42 43 44 58 59 08 23 06 86");

// What a result pointer holds before a call, so that a call that leaves it
// alone is told from one that sets it to 0.
constexpr std::size_t kUnset = 0xA5A5;

// Zeros after a header: count codes that never close, read round and round.
Bytes EndlessStream() {
  Bytes s = Hex("FF FF 00 02");
  // Keeps the four header bytes and appends 65536 zeros.
  s.resize(4 + 65536, 0x00);
  return s;
}

// Packs with the one-shot call into a destination of exactly vokt_pack_bound bytes and cuts the
// result to the written length. It uses EXPECT because ASSERT cannot return from a function with a
// result. When packing fails, written is 0 and the caller gets an empty stream.
Bytes PackWith(const Bytes& in, int smallest) {
  Bytes dst(vokt_pack_bound(in.size()));
  std::size_t written = kUnset;
  EXPECT_EQ(vokt_pack(in.data(), in.size(), dst.data(), dst.size(), smallest, &written), VOKT_OK);
  EXPECT_LE(written, dst.size());
  dst.resize(written);
  return dst;
}

TEST(CInterface, RoundTripsInBothModes) {
  const Bytes inputs[] = {
      kExamplePlain,
      Ascii("a"),
      vokt::test::RandomBytes(5000, 3, 4),
      vokt::test::RandomBytes(VOKT_MAX_UNPACKED_SIZE, 5, 2),
  };
  for (const Bytes& in : inputs) {
    for (int smallest : {0, 1}) {
      SCOPED_TRACE(std::to_string(in.size()) + " bytes, smallest " + std::to_string(smallest));
      const Bytes packed = PackWith(in, smallest);
      ASSERT_FALSE(packed.empty());
      // In an image: bytes follow the stream.
      Bytes image = packed;
      // The decoder is given more bytes than the stream has and must find its end by itself; that
      // is why consumed is compared with packed.size() below and not with image.size().
      image.insert(image.end(), {0x00, 0xFF, 0x12});

      std::size_t size = kUnset;
      ASSERT_EQ(vokt_unpacked_size(image.data(), image.size(), &size), VOKT_OK);
      EXPECT_EQ(size, in.size());
      // The order a caller follows: ask for the unpacked size, allocate that much, then unpack
      // into it.
      Bytes out(size);
      std::size_t written = kUnset, consumed = kUnset;
      ASSERT_EQ(
          vokt_unpack(image.data(), image.size(), out.data(), out.size(), &written, &consumed),
          VOKT_OK);
      EXPECT_EQ(written, in.size());
      EXPECT_EQ(out, in);
      // The packer may end its stream with a byte whose bits decoding does
      // not need to read, so the stream can take one byte less than written.
      EXPECT_LE(consumed, packed.size());
      // Written with + 1 on the left to allow one unread byte: a packed size of 14 accepts a
      // consumed of 13 or 14 and nothing else.
      EXPECT_GE(consumed + 1, packed.size());

      std::size_t measured = kUnset;
      // vokt_packed_size takes no destination, yet must come to the same end of stream as the real
      // unpacking.
      ASSERT_EQ(vokt_packed_size(image.data(), image.size(), &measured), VOKT_OK);
      EXPECT_EQ(measured, consumed);
    }
  }
}

// A malformed stream whose output position wraps past 65535 ends past the
// size its header announces: VOKT_UNPACK_ROOM holds it, and `consumed` stays
// within the 14 bytes given (the format's own count says 17).
TEST(CInterface, TheUnpackRoomHoldsAStreamThatWrapsAndConsumedStaysInTheSource) {
  const Bytes src = Hex(vokt::test::Known("output_wraps").packed);
  std::size_t size = kUnset;
  ASSERT_EQ(vokt_unpacked_size(src.data(), src.size(), &size), VOKT_OK);
  Bytes out(VOKT_UNPACK_ROOM);
  std::size_t written = kUnset, consumed = kUnset;
  // Passes the announced size as the capacity although the buffer behind it is larger, so the
  // refusal comes from the argument alone. The next call offers the whole buffer and succeeds.
  EXPECT_EQ(vokt_unpack(src.data(), src.size(), out.data(), size, &written, &consumed),
            VOKT_DESTINATION_TOO_SMALL);
  ASSERT_EQ(vokt_unpack(src.data(), src.size(), out.data(), out.size(), &written, &consumed),
            VOKT_OK);
  EXPECT_GT(written, size);
  EXPECT_EQ(consumed, src.size());
  std::size_t measured = kUnset;
  ASSERT_EQ(vokt_packed_size(src.data(), src.size(), &measured), VOKT_OK);
  EXPECT_EQ(measured, consumed);
}

TEST(CInterface, GreedyIsTheClassicPackerAndSmallestIsNoLonger) {
  // The greedy mode is held to exact bytes. The smallest mode is held only to its length, so its
  // choice among equally short streams stays free.
  EXPECT_EQ(PackWith(kExamplePlain, 0), kExampleStream);
  const Bytes text = Ascii("the cat sat on the mat; the cat sat on the hat; the rat sat too");
  EXPECT_LE(PackWith(text, 1).size(), PackWith(text, 0).size());
}

// Each failing call: its status, and every result pointer set to 0.
TEST(CInterface, FailuresGiveTheirStatusAndNoResults) {
  const Bytes large(VOKT_MAX_UNPACKED_SIZE + 1, 0x41);
  // Random bytes with no small symbol count given, unlike the inputs that have to pack; here the
  // stream grows past what the format can hold.
  const Bytes noise = vokt::test::RandomBytes(VOKT_MAX_UNPACKED_SIZE, 7);
  // Leaves 12 of the 14 bytes. The header is intact, so the failure has to be noticed while
  // decoding the body.
  const Bytes cut(kExampleStream.begin(), kExampleStream.end() - 2);
  const Bytes endless = EndlessStream();

  // Each call is wrapped in a function so that the loop below can run it on a fresh destination
  // and freshly marked result pointers. The lambdas capture the inputs above by reference, so
  // those must outlive the table.
  struct Case {
    const char* what;
    int status;
    // Runs the call on dst (filled with 0xEE) and the two result pointers.
    std::function<int(Bytes& dst, std::size_t* a, std::size_t* b)> call;
    std::size_t dst_size = 64;
    // Also tells the loop what to expect of b: 0 when the call received it, still kUnset when it
    // did not.
    int results = 1;  // result pointers the call takes: a, or a and b
  };
  const Case cases[] = {
      {"pack, nothing", VOKT_EMPTY_INPUT,
       [&](Bytes& d, std::size_t* a, std::size_t*) {
         // The pointer is valid and only the length is 0, so it is the empty input itself that is
         // refused.
         return vokt_pack(kExamplePlain.data(), 0, d.data(), d.size(), 0, a);
       }},
      {"pack, one byte too many", VOKT_INPUT_TOO_LARGE,
       [&](Bytes& d, std::size_t* a, std::size_t*) {
         return vokt_pack(large.data(), large.size(), d.data(), d.size(), 0, a);
       },
       70000},
      {"pack, noise of the largest size", VOKT_STREAM_TOO_LONG,
       [&](Bytes& d, std::size_t* a, std::size_t*) {
         // The destination has the full bound for this size, so the status speaks of the stream's
         // length and not of missing room.
         return vokt_pack(noise.data(), noise.size(), d.data(), d.size(), 0, a);
       },
       vokt_pack_bound(VOKT_MAX_UNPACKED_SIZE)},
      {"pack greedy, destination one short", VOKT_DESTINATION_TOO_SMALL,
       [&](Bytes& d, std::size_t* a, std::size_t*) {
         return vokt_pack(kExamplePlain.data(), kExamplePlain.size(), d.data(), d.size(), 0, a);
       },
       kExampleStream.size() - 1},
      {"pack smallest, destination one short", VOKT_DESTINATION_TOO_SMALL,
       [&](Bytes& d, std::size_t* a, std::size_t*) {
         // The same 13 bytes of room as the greedy case. This relies on the smallest mode not
         // getting this text below the greedy 14 bytes; a packer that did would return VOKT_OK
         // here.
         return vokt_pack(kExamplePlain.data(), kExamplePlain.size(), d.data(), d.size(), 1, a);
       },
       kExampleStream.size() - 1},
      {"unpack, destination one short", VOKT_DESTINATION_TOO_SMALL,
       [&](Bytes& d, std::size_t* a, std::size_t* b) {
         return vokt_unpack(kExampleStream.data(), kExampleStream.size(), d.data(), d.size(), a, b);
       },
       kExamplePlain.size() - 1, 2},
      {"unpack, stream cut short", VOKT_CUT_SHORT,
       [&](Bytes& d, std::size_t* a, std::size_t* b) {
         return vokt_unpack(cut.data(), cut.size(), d.data(), d.size(), a, b);
       },
       64, 2},
      {"unpack, fewer bytes than a header", VOKT_CUT_SHORT,
       [&](Bytes& d, std::size_t* a, std::size_t* b) {
         // Three bytes cannot hold the four-byte header. vokt_unpack calls this VOKT_CUT_SHORT,
         // while vokt_unpacked_size has VOKT_SOURCE_TOO_SHORT for the very same input.
         return vokt_unpack(kExampleStream.data(), 3, d.data(), d.size(), a, b);
       },
       64, 2},
      {"unpack, endless", VOKT_ENDLESS,
       [&](Bytes& d, std::size_t* a, std::size_t* b) {
         return vokt_unpack(endless.data(), endless.size(), d.data(), d.size(), a, b);
       },
       VOKT_MAX_UNPACKED_SIZE, 2},
      {"packed_size, stream cut short", VOKT_CUT_SHORT,
       [&](Bytes&, std::size_t* a, std::size_t*) {
         return vokt_packed_size(cut.data(), cut.size(), a);
       }},
      {"packed_size, endless", VOKT_ENDLESS,
       [&](Bytes&, std::size_t* a, std::size_t*) {
         // Without a destination there is no room to run out of, so the call has to notice on its
         // own that the stream never ends.
         return vokt_packed_size(endless.data(), endless.size(), a);
       }},
      {"unpacked_size, fewer bytes than a header", VOKT_SOURCE_TOO_SHORT,
       [&](Bytes&, std::size_t* a, std::size_t*) {
         return vokt_unpacked_size(kExampleStream.data(), 3, a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dst(c.dst_size, 0xEE);
    std::size_t a = kUnset, b = kUnset;
    EXPECT_EQ(c.call(dst, &a, &b), c.status);
    EXPECT_EQ(a, 0u);
    // A call with one result pointer never sees b, so its mark must survive.
    EXPECT_EQ(b, c.results == 2 ? 0u : kUnset);
  }
}

// What a C caller may pass as NULL: a buffer of length 0, and any result
// pointer. A NULL with a length is refused, not followed.
TEST(CInterface, NullPointers) {
  const unsigned char* p = kExampleStream.data();
  const std::size_t n = kExampleStream.size();
  Bytes out(64);
  std::size_t a = kUnset, b = kUnset;
  // The calls run while this array is being initialised, in the order listed, and share out, a and
  // b. By the time of the loop only the statuses are kept apart, so only those are compared.
  struct Case {
    const char* what;
    int got;
    int expected;
  } cases[] = {
      {"pack: src", vokt_pack(nullptr, 5, out.data(), out.size(), 0, &a), VOKT_NULL_ARGUMENT},
      {"pack: dst", vokt_pack(kExamplePlain.data(), kExamplePlain.size(), nullptr, 64, 0, &a),
       VOKT_NULL_ARGUMENT},
      {"pack: src of 0 bytes", vokt_pack(nullptr, 0, out.data(), out.size(), 0, &a),
       VOKT_EMPTY_INPUT},
      {"pack: dst of 0 bytes",
       vokt_pack(kExamplePlain.data(), kExamplePlain.size(), nullptr, 0, 0, &a),
       VOKT_DESTINATION_TOO_SMALL},
      {"pack: smallest, dst of 0 bytes",
       vokt_pack(kExamplePlain.data(), kExamplePlain.size(), nullptr, 0, 1, &a),
       VOKT_DESTINATION_TOO_SMALL},
      {"pack: no written",
       vokt_pack(kExamplePlain.data(), kExamplePlain.size(), out.data(), out.size(), 0, nullptr),
       VOKT_OK},
      {"unpack: src", vokt_unpack(nullptr, n, out.data(), out.size(), &a, &b), VOKT_NULL_ARGUMENT},
      {"unpack: dst", vokt_unpack(p, n, nullptr, 64, &a, &b), VOKT_NULL_ARGUMENT},
      {"unpack: src of 0 bytes", vokt_unpack(nullptr, 0, out.data(), out.size(), &a, &b),
       VOKT_CUT_SHORT},
      {"unpack: dst of 0 bytes", vokt_unpack(p, n, nullptr, 0, &a, &b), VOKT_DESTINATION_TOO_SMALL},
      {"unpack: no results", vokt_unpack(p, n, out.data(), out.size(), nullptr, nullptr), VOKT_OK},
      {"packed_size: src", vokt_packed_size(nullptr, n, &a), VOKT_NULL_ARGUMENT},
      {"packed_size: src of 0 bytes", vokt_packed_size(nullptr, 0, &a), VOKT_CUT_SHORT},
      {"packed_size: no result", vokt_packed_size(p, n, nullptr), VOKT_OK},
      {"unpacked_size: src", vokt_unpacked_size(nullptr, n, &a), VOKT_NULL_ARGUMENT},
      {"unpacked_size: src of 0 bytes", vokt_unpacked_size(nullptr, 0, &a), VOKT_SOURCE_TOO_SHORT},
      {"unpacked_size: no result", vokt_unpacked_size(p, n, nullptr), VOKT_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(CInterface, PackBoundSufficesAndEndsWhereInputsDo) {
  // The length also serves as the seed, so each size gets its own data.
  for (std::size_t n :
       {std::size_t{1}, std::size_t{31}, std::size_t{4096}, std::size_t{VOKT_MAX_UNPACKED_SIZE}}) {
    // Two symbols: about as incompressible as data gets that still packs.
    const Bytes in = vokt::test::RandomBytes(n, static_cast<std::uint32_t>(n), 2);
    for (int smallest : {0, 1}) {
      // Exactly the bound with nothing to spare, so a bound one byte too small for either mode
      // shows up as VOKT_DESTINATION_TOO_SMALL.
      Bytes dst(vokt_pack_bound(n));
      std::size_t written = 0;
      EXPECT_EQ(vokt_pack(in.data(), n, dst.data(), dst.size(), smallest, &written), VOKT_OK) << n;
    }
  }
  // Zero marks a length that vokt_pack refuses with VOKT_INPUT_TOO_LARGE, so a caller can see it
  // before allocating.
  EXPECT_EQ(vokt_pack_bound(VOKT_MAX_UNPACKED_SIZE + 1), 0u);
  EXPECT_EQ(vokt_pack_bound(SIZE_MAX), 0u);  // no wrap-around to a small number
}

TEST(CInterface, EveryStatusHasItsOwnText) {
  // Kept by hand: a new status is tested only once it is added here.
  const int statuses[] = {VOKT_OK,
                          VOKT_CUT_SHORT,
                          VOKT_ENDLESS,
                          VOKT_DESTINATION_TOO_SMALL,
                          VOKT_EMPTY_INPUT,
                          VOKT_INPUT_TOO_LARGE,
                          VOKT_STREAM_TOO_LONG,
                          VOKT_SOURCE_TOO_SHORT,
                          VOKT_OUT_OF_MEMORY,
                          VOKT_NULL_ARGUMENT,
                          VOKT_BROKEN_RULE,
                          VOKT_SIZE_MISMATCH,
                          VOKT_SCAN_FINISHED,
                          VOKT_NOT_A_PATCH,
                          VOKT_PATCH_TRUNCATED,
                          VOKT_PATCH_MALFORMED,
                          VOKT_PATCH_CHECKSUM,
                          VOKT_WRONG_SOURCE,
                          VOKT_TARGET_CHECKSUM,
                          VOKT_TARGET_TOO_LARGE,
                          VOKT_OUT_OF_REACH,
                          VOKT_BAD_ARGUMENT};
  // A set drops duplicates, so its size equals the number of statuses only if no two share a text.
  std::set<std::string> texts;
  for (int s : statuses) {
    const char* text = vokt_status_text(s);
    ASSERT_NE(text, nullptr) << s;
    EXPECT_NE(std::string(text), "") << s;
    texts.insert(text);
    // Only the codes below VOKT_NULL_ARGUMENT are looked up in vokt::Status. The cast relies on
    // both sides giving them the same numbers.
    if (s < VOKT_NULL_ARGUMENT) {
      // The same words as the C++ front, so both kinds of program say the same.
      EXPECT_STREQ(text, vokt::StatusText(static_cast<vokt::Status>(s))) << s;
    }
  }
  EXPECT_EQ(texts.size(), std::size(statuses));
  // The text for -1 stands for all unknown codes: it must differ from every real status text, and
  // the numbers below must give it too. A new status that takes one of those numbers has to be
  // removed from that list.
  const std::string unknown = vokt_status_text(-1);
  EXPECT_EQ(texts.count(unknown), 0u);
  for (int s : {9, 63, 68, 79, 89, 255, 256, INT_MAX, INT_MIN})
    EXPECT_EQ(vokt_status_text(s), unknown) << s;
}

TEST(CInterface, VersionIsTheProjects) {
  // The function reports the version built into the library, the macro the one in the header, so a
  // header paired with another library fails one of the two lines.
  EXPECT_STREQ(vokt_version(), VOKT_EXPECTED_VERSION);
  EXPECT_STREQ(VOKT_VERSION_STRING, VOKT_EXPECTED_VERSION);
  const std::string parts = std::to_string(VOKT_VERSION_MAJOR) + "." +
                            std::to_string(VOKT_VERSION_MINOR) + "." +
                            std::to_string(VOKT_VERSION_PATCH);
  EXPECT_EQ(parts, VOKT_EXPECTED_VERSION);
  // Two decimal digits each for minor and patch: 1.2.3 would give 10203. The numbers sort like the
  // versions as long as minor and patch stay below 100.
  EXPECT_EQ(VOKT_VERSION_NUMBER,
            VOKT_VERSION_MAJOR * 10000 + VOKT_VERSION_MINOR * 100 + VOKT_VERSION_PATCH);
}

// One packer through inputs of every kind and size, in an order that finds
// memory kept from a larger input, or from the other mode, or from a failed
// call: every stream is vokt_pack's, and a failure leaves the packer usable.
TEST(CPacker, PacksAsVoktPackCallAfterCall) {
  vokt_packer* packer = vokt_packer_new();
  ASSERT_NE(packer, nullptr);
  const Bytes noise = vokt::test::RandomBytes(VOKT_MAX_UNPACKED_SIZE, 11);
  // The order of the steps matters. The largest input comes first so that later, smaller ones meet
  // memory it left behind; the same 4096 bytes are packed in both modes in turn; and after each
  // group of failures comes a step that must succeed.
  const struct Step {
    Bytes input;
    int smallest;
    std::size_t dst_cap;  // 0: vokt_pack_bound
    int status;
  } steps[] = {
      {vokt::test::RandomBytes(VOKT_MAX_UNPACKED_SIZE, 1, 3), 0, 0, VOKT_OK},
      {Ascii("abcabcXabcabcabc"), 0, 0, VOKT_OK},
      {vokt::test::RandomBytes(4096, 2, 5), 1, 0, VOKT_OK},
      {vokt::test::RandomBytes(4096, 2, 5), 0, 0, VOKT_OK},
      {noise, 0, 0, VOKT_STREAM_TOO_LONG},
      {kExamplePlain, 0, 0, VOKT_OK},
      {Bytes{}, 0, 0, VOKT_EMPTY_INPUT},
      {vokt::test::RandomBytes(20000, 3, 2), 0, 100, VOKT_DESTINATION_TOO_SMALL},
      {vokt::test::RandomBytes(20000, 3, 2), 1, 100, VOKT_DESTINATION_TOO_SMALL},
      {vokt::test::RandomBytes(20000, 3, 2), 0, 0, VOKT_OK},
      {Ascii("a"), 1, 0, VOKT_OK},
      {Ascii("a"), 0, 0, VOKT_OK},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.input.size()) + " bytes, smallest " +
                 std::to_string(step.smallest) + ", room " + std::to_string(step.dst_cap));
    // The steps with a room of 100 are meant to fail: 20000 bytes do not pack into that in either
    // mode.
    const std::size_t cap = step.dst_cap != 0 ? step.dst_cap : vokt_pack_bound(step.input.size());
    // One byte more than the room passed on, so the vectors are never empty, whatever the bound
    // is.
    Bytes got(cap + 1), want(cap + 1);
    std::size_t got_written = kUnset, want_written = kUnset;
    const int status = vokt_packer_pack(packer, step.input.data(), step.input.size(), got.data(),
                                        cap, step.smallest, &got_written);
    ASSERT_EQ(status, step.status);
    // The one-shot call on the same input is the reference for the status, the written length and
    // the bytes.
    ASSERT_EQ(vokt_pack(step.input.data(), step.input.size(), want.data(), cap, step.smallest,
                        &want_written),
              status);
    // Compared before looking at the status, because a failed call must report the same count as
    // well, which is 0.
    ASSERT_EQ(got_written, want_written);
    if (status != VOKT_OK) {
      EXPECT_EQ(got_written, 0u);
      continue;
    }
    got.resize(got_written);
    want.resize(want_written);
    EXPECT_EQ(got, want);
  }
  vokt_packer_free(packer);
}

TEST(CPacker, NullArguments) {
  vokt_packer* packer = vokt_packer_new();
  ASSERT_NE(packer, nullptr);
  Bytes out(64);
  std::size_t written = kUnset;
  EXPECT_EQ(vokt_packer_pack(nullptr, kExamplePlain.data(), kExamplePlain.size(), out.data(),
                             out.size(), 0, &written),
            VOKT_NULL_ARGUMENT);
  EXPECT_EQ(written, 0u);
  written = kUnset;
  // A length of 5 makes the null source an error; with length 0 it would just be an empty input.
  EXPECT_EQ(vokt_packer_pack(packer, nullptr, 5, out.data(), out.size(), 0, &written),
            VOKT_NULL_ARGUMENT);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(vokt_packer_pack(packer, kExamplePlain.data(), kExamplePlain.size(), nullptr, 64, 0,
                             &written),
            VOKT_NULL_ARGUMENT);
  // Leaving out written is allowed. It also shows that the refusals above did not harm the packer.
  EXPECT_EQ(vokt_packer_pack(packer, kExamplePlain.data(), kExamplePlain.size(), out.data(),
                             out.size(), 0, nullptr),
            VOKT_OK);
  // With no count reported, the test takes the known 14 bytes from the front of the buffer.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kExampleStream.size())),
            kExampleStream);
  vokt_packer_free(packer);
  vokt_packer_free(nullptr);  // does nothing
}

// One packer per thread, many threads at once: each gets what one alone gets.
TEST(CPacker, OnePerThread) {
  constexpr int kThreads = 6;
  std::vector<Bytes> inputs, expected;
  for (int t = 0; t < kThreads; ++t) {
    // Sizes run from 2000 to 17000 in steps of 3000, with 2 to 7 symbols, so neighbouring threads
    // differ in length and content.
    inputs.push_back(vokt::test::RandomBytes(2000 + 3000 * static_cast<std::size_t>(t),
                                             static_cast<std::uint32_t>(40 + t),
                                             2u + static_cast<unsigned>(t)));
    // Made on the main thread before any other starts, with the one-shot call: even threads
    // greedy, odd ones smallest.
    expected.push_back(PackWith(inputs.back(), t % 2));
  }
  // One slot per thread. Each thread writes only its own and the main thread reads them after the
  // joins, so no lock is needed.
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value since the loop goes on changing it; the vectors are captured by
    // reference and live until after the joins.
    threads.emplace_back([&, t] {
      const auto i = static_cast<std::size_t>(t);
      vokt_packer* packer = vokt_packer_new();
      for (int round = 0; round < 10 && packer != nullptr; ++round) {
        // Another thread's input between two of its own: the memory it left
        // must not show in the next stream.
        const Bytes& in = round % 3 == 2 ? inputs[(i + 1) % kThreads] : inputs[i];
        const Bytes& want = round % 3 == 2 ? expected[(i + 1) % kThreads] : expected[i];
        // Rounds 2, 5 and 8 take the neighbour's input, so they need the mode its expected stream
        // was made with. Thread 5 wraps to input 0, mode 0, and (5 + 1) % 2 is 0 as well. This
        // agrees only because kThreads is even: with 5 threads, thread 4 would use mode 1 against
        // a stream made in mode 0.
        const int mode = round % 3 == 2 ? (t + 1) % 2 : t % 2;
        Bytes packed(vokt_pack_bound(in.size()));
        std::size_t written = 0;
        if (vokt_packer_pack(packer, in.data(), in.size(), packed.data(), packed.size(), mode,
                             &written) != VOKT_OK) {
          ++faults[i];
          continue;
        }
        packed.resize(written);
        if (packed != want) ++faults[i];
      }
      // A packer that could not be created skips all rounds, so it is counted here; otherwise the
      // thread would pass without packing anything.
      if (packer == nullptr) ++faults[i];
      vokt_packer_free(packer);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
}

// No state between calls: threads packing and unpacking different inputs at
// once get what one thread alone gets.
TEST(CInterface, ThreadsDoNotMeet) {
  constexpr int kThreads = 8;
  std::vector<Bytes> inputs, expected;
  std::vector<std::size_t> expected_consumed;
  for (int t = 0; t < kThreads; ++t) {
    inputs.push_back(vokt::test::RandomBytes(3000 + 500 * static_cast<std::size_t>(t),
                                             static_cast<std::uint32_t>(t),
                                             3u + static_cast<unsigned>(t)));
    expected.push_back(PackWith(inputs.back(), t % 2));
    std::size_t consumed = 0;
    // Measured, not taken from the stream's length, because decoding may leave the last byte
    // unread.
    EXPECT_EQ(vokt_packed_size(expected.back().data(), expected.back().size(), &consumed), VOKT_OK);
    expected_consumed.push_back(consumed);
  }
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto i = static_cast<std::size_t>(t);
      for (int round = 0; round < 20; ++round) {
        Bytes packed(vokt_pack_bound(inputs[i].size()));
        std::size_t written = 0, consumed = 0;
        if (vokt_pack(inputs[i].data(), inputs[i].size(), packed.data(), packed.size(), t % 2,
                      &written) != VOKT_OK) {
          ++faults[i];
          continue;
        }
        packed.resize(written);
        Bytes out(inputs[i].size());
        // The order of the conditions matters: unpacking runs only when the packed bytes match,
        // and out and consumed are looked at only after it has succeeded. The call reuses written,
        // whose packed length is no longer needed by then.
        if (packed != expected[i] ||
            vokt_unpack(packed.data(), packed.size(), out.data(), out.size(), &written,
                        &consumed) != VOKT_OK ||
            out != inputs[i] || consumed != expected_consumed[i]) {
          ++faults[i];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
}

}  // namespace

namespace {

// A text that the smallest mode packs shorter than the greedy one.
Bytes GainingText() {
  std::string t;
  // Each turn adds a whole sentence, so the text ends slightly past 4000 bytes. The words repeat
  // while the numbers change: i = 1 gives lamp 1 at 37, i = 3 gives lamp 3 at 111 % 101 = 10. That
  // leaves long matches broken up by small differences, where the choice of match counts.
  for (int i = 0; t.size() < 4000; ++i) {
    t +=
        "the lamp " + std::to_string(i % 7) + " went out at " + std::to_string(i * 37 % 101) + "; ";
  }
  return Ascii(t);
}

struct CPlan {
  int status;
  vokt_insert_plan plan;
  Bytes stream;
};

// Calls vokt_plan_insert with a stream buffer of the full bound, so lack of space there cannot
// cause a failure. The stream is then cut to the size the plan reports, not to the room.
CPlan PlanC(const Bytes& plain, int mode, std::size_t room, int filling) {
  CPlan p{};
  p.stream.resize(vokt_pack_bound(plain.size()));
  p.status = vokt_plan_insert(plain.data(), plain.size(), mode, room, filling, p.stream.data(),
                              p.stream.size(), &p.plan);
  p.stream.resize(p.plan.stream_size);
  return p;
}

// The bytes decoding really reads, which can be one less than the stream's size. A fit is judged
// by this number.
std::size_t NeededOf(const Bytes& stream) {
  std::size_t n = 0;
  EXPECT_EQ(vokt_packed_size(stream.data(), stream.size(), &n), VOKT_OK);
  return n;
}

}  // namespace

// The plan through the C call gives vokt_pack's stream of the mode it chose,
// and the facts of the fit, for rooms on either side of each stream's size.
TEST(CInterface, PlanInsertChoosesAndFits) {
  const Bytes plain = GainingText();
  const Bytes greedy = PackWith(plain, 0);
  const Bytes smallest = PackWith(plain, 1);
  const std::size_t g = NeededOf(greedy), s = NeededOf(smallest);
  // The rows below depend on this gap: only if s is below g can the automatic mode find room g - 1
  // too small for greedy but enough for smallest.
  ASSERT_LT(s, g);
  struct Row {
    int mode;
    std::size_t room;
    int filling;
    const Bytes* stream;
    bool fits;
    // True where a greedy result did not fit and the plan adds how the smallest stream would do.
    bool smallestKnown;
  };
  // The automatic rows step through the choice: with room g greedy fits and is taken, with g - 1
  // the smallest stream takes its place, and with s - 1 neither fits, so the smallest is reported
  // as 1 byte over.
  const Row rows[] = {
      {VOKT_INSERT_GREEDY, g + 10, 0, &greedy, true, false},
      {VOKT_INSERT_GREEDY, g + 10, 1, &greedy, true, false},
      {VOKT_INSERT_GREEDY, s, 0, &greedy, false, true},
      {VOKT_INSERT_SMALLEST, s, 1, &smallest, true, false},
      {VOKT_INSERT_SMALLEST, s - 1, 0, &smallest, false, false},
      {VOKT_INSERT_AUTO, g, 0, &greedy, true, false},
      {VOKT_INSERT_AUTO, g - 1, 0, &smallest, true, false},
      {VOKT_INSERT_AUTO, s - 1, 0, &smallest, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(vokt_insert_mode_name(r.mode)) + " in " + std::to_string(r.room));
    const CPlan p = PlanC(plain, r.mode, r.room, r.filling);
    ASSERT_EQ(p.status, VOKT_OK);
    EXPECT_EQ(p.stream, *r.stream);
    // The plan names the mode whose stream it returns, so a request for VOKT_INSERT_AUTO comes
    // back as greedy or smallest.
    EXPECT_EQ(p.plan.mode, r.stream == &greedy ? std::size_t{VOKT_INSERT_GREEDY}
                                               : std::size_t{VOKT_INSERT_SMALLEST});
    EXPECT_EQ(p.plan.needed, NeededOf(*r.stream));
    EXPECT_EQ(p.plan.fits, r.fits ? 1u : 0u);
    if (r.fits) {
      // The stream may end in a byte that decoding never reads. If it is 101 bytes long, needs 100
      // and has a room of 100, it fits and 100 bytes are written; the unread last byte is left
      // off.
      EXPECT_EQ(p.plan.stream_bytes, std::min(r.stream->size(), r.room));
      EXPECT_EQ(p.plan.after, r.room - p.plan.stream_bytes);
      // With filling on, the insert covers the whole room; otherwise only the stream's own bytes.
      // For a greedy stream of 100 bytes in a room of 110 the span is 110 or 100, and after is 10
      // both times.
      EXPECT_EQ(p.plan.span, r.filling ? r.room : p.plan.stream_bytes);
      EXPECT_EQ(p.plan.over, 0u);
    } else {
      EXPECT_EQ(p.plan.span, 0u);
      // Counted from the bytes needed, not from the stream's size, so an unread last byte does not
      // add to the shortage.
      EXPECT_EQ(p.plan.over, p.plan.needed - r.room);
    }
    EXPECT_EQ(p.plan.smallest_known, r.smallestKnown ? 1u : 0u);
    // Zero means not reported, so smallest_known has to be read before this field or
    // smallest_fits.
    EXPECT_EQ(p.plan.smallest_needed, r.smallestKnown ? s : 0u);
    EXPECT_EQ(p.plan.smallest_fits, r.smallestKnown && s <= r.room ? 1u : 0u);
  }
}

TEST(CInterface, PlanInsertRefusesBadArguments) {
  const Bytes plain = GainingText();
  Bytes stream(vokt_pack_bound(plain.size()));
  vokt_insert_plan plan;
  const auto plan_with = [&](const unsigned char* src, std::size_t len, int mode,
                             unsigned char* dst, std::size_t cap) {
    // Marks the plan before every call, so that zeros found afterwards were written by the call
    // and not left from an earlier one.
    std::memset(&plan, 0xA5, sizeof plan);
    return vokt_plan_insert(src, len, mode, 5000, 0, dst, cap, &plan);
  };
  const vokt_insert_plan zero{};
  // The calls run in order while the array is initialised and all use the same plan, which
  // afterwards holds what the last one left.
  struct Row {
    const char* what;
    int status;
  } const rows[] = {
      {"mode 3", plan_with(plain.data(), plain.size(), 3, stream.data(), stream.size())},
      {"mode -1", plan_with(plain.data(), plain.size(), -1, stream.data(), stream.size())},
      {"no input", plan_with(plain.data(), 0, VOKT_INSERT_GREEDY, stream.data(), stream.size())},
      {"NULL input", plan_with(nullptr, 10, VOKT_INSERT_GREEDY, stream.data(), stream.size())},
      {"NULL stream", plan_with(plain.data(), plain.size(), VOKT_INSERT_AUTO, nullptr, 10)},
      {"stream too small",
       plan_with(plain.data(), plain.size(), VOKT_INSERT_GREEDY, stream.data(), 10)},
  };
  // Matched to the rows by position, so a row added or moved above needs the same change here.
  const int expected[] = {VOKT_BAD_ARGUMENT,  VOKT_BAD_ARGUMENT,  VOKT_EMPTY_INPUT,
                          VOKT_NULL_ARGUMENT, VOKT_NULL_ARGUMENT, VOKT_DESTINATION_TOO_SMALL};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].status, expected[i]) << rows[i].what;
  }
  // The last call failed too: its plan is all zeros.
  EXPECT_EQ(std::memcmp(&plan, &zero, sizeof plan), 0);
  // The plan is the result itself, so a null one is refused, unlike the optional counts of
  // vokt_pack and vokt_unpack.
  EXPECT_EQ(vokt_plan_insert(plain.data(), plain.size(), VOKT_INSERT_GREEDY, 10, 0, stream.data(),
                             stream.size(), nullptr),
            VOKT_NULL_ARGUMENT);
  EXPECT_STREQ(vokt_insert_mode_name(VOKT_INSERT_AUTO), "auto");
  // An unknown mode has no name at all, while an unknown status still gets a text. A caller has to
  // test for null before making a string of it.
  EXPECT_EQ(vokt_insert_mode_name(3), nullptr);
}
