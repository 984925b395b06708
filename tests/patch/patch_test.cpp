// The patch library: round trips held against the independent appliers,
// patches built by hand for each IPS record kind and BPS action, sizes of
// the patches of typical edits, and every refusal.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "codec/patch/crc32.h"
#include "codec/patch/formats.h"
#include "models/bps_model.h"
#include "models/ips_model.h"
#include "support/bytes.h"
#include "support/sanitizers.h"
#include "codec/patch/patch_core.h"

namespace {

using vokt::test::Bytes;
using vokt::test::RandomBytes;
namespace patch = vokt::patch_core;
using patch::ErrorKind;
using patch::Format;

// ---- building patches by hand, with the model's CRC -------------------------

void Number(Bytes& out, std::uint64_t v) {  // the code as the layout spells it out
  for (;;) {
    const auto x = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
    if (v == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | x));
      return;
    }
    out.push_back(x);
    v -= 1;
  }
}
void Le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Crc(const Bytes& b) { return vokt::model::Crc32Model(b.data(), b.size()); }

// A BPS patch of the given action bytes, with correct sizes and checksums
// unless told otherwise.
struct HandBps {
  Bytes source, target, actions;
  std::string metadata;
  std::uint32_t target_crc_xor = 0;
  Bytes Build() const {
    Bytes out = {'B', 'P', 'S', '1'};
    Number(out, source.size());
    Number(out, target.size());
    Number(out, metadata.size());
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), actions.begin(), actions.end());
    Le32(out, Crc(source));
    Le32(out, Crc(target) ^ target_crc_xor);
    Le32(out, Crc(out));
    return out;
  }
};
void Action(Bytes& out, int command, std::uint64_t length) {
  Number(out, ((length - 1) << 2) | static_cast<std::uint64_t>(command));
}
std::uint64_t Offset(std::int64_t delta) {
  return delta < 0 ? (static_cast<std::uint64_t>(-delta) << 1) | 1
                   : static_cast<std::uint64_t>(delta) << 1;
}

// Runs f, expecting an Error of the kind; returns its message.
std::string Refusal(ErrorKind kind, const std::function<void()>& f) {
  try {
    f();
  } catch (const patch::Error& e) {
    EXPECT_EQ(static_cast<int>(e.kind()), static_cast<int>(kind)) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no refusal";
  return {};
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The first of the files that exists and is not empty: the system's own.
Bytes SystemFile(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    Bytes b = ReadFile(path);
    if (!b.empty()) return b;
  }
  return {};
}
Bytes ProgramImage() {
  return SystemFile({"/bin/ls", "/usr/bin/ls", "/bin/sh", "C:/windows/system32/kernel32.dll",
                     "C:/windows/system32/notepad.exe"});
}
Bytes OtherProgramImage() {
  return SystemFile({"/bin/cp", "/usr/bin/cp", "C:/windows/system32/user32.dll"});
}
Bytes Text() {
  return SystemFile({"/usr/share/common-licenses/GPL-3", "/etc/services", "C:/windows/win.ini",
                     "C:/windows/system.ini"});
}

// Point edits: every `count` evenly spread, each a few bytes changed.
Bytes Edited(Bytes b, int count, std::uint32_t seed) {
  vokt::test::Rng rng(seed);
  for (int i = 0; i < count && !b.empty(); ++i) {
    const std::size_t at =
        (b.size() / static_cast<std::size_t>(count)) * static_cast<std::size_t>(i) +
        rng.Below(16) % b.size();
    for (std::size_t k = 0; k < 1 + rng.Below(4) && at + k < b.size(); ++k) b[at + k] ^= 0x5A;
  }
  return b;
}

// Creates a patch of each format that can hold the pair, applies it with the
// library and with the model, and expects the target from both.
void ExpectRoundTrip(const Bytes& source, const Bytes& target, const std::string& name) {
  for (Format format : {Format::IPS, Format::BPS}) {
    SCOPED_TRACE(name + " as " + patch::FormatName(format));
    patch::CreateOptions options;
    options.format = format;
    Bytes p;
    try {
      p = patch::Create(source, target, options);
    } catch (const patch::Error& e) {
      ASSERT_EQ(format, Format::IPS) << e.what();
      ASSERT_EQ(e.kind(), ErrorKind::OutOfReach) << e.what();
      continue;
    }
    EXPECT_EQ(patch::Apply(source, p), target);
    if (format == Format::IPS) {
      const auto model = vokt::model::ApplyIpsModel(source, p);
      ASSERT_TRUE(model.has_value());
      EXPECT_EQ(*model, target);
    } else {
      const auto model = vokt::model::ApplyBpsModel(source, p);
      ASSERT_TRUE(model.ok) << model.refusal;
      EXPECT_EQ(model.target, target);
    }
    const patch::Description d = patch::Describe(p);
    EXPECT_EQ(d.patch_size, p.size());
    if (format == Format::BPS) {
      EXPECT_TRUE(d.patch_crc_matches);
      EXPECT_EQ(d.source_size, source.size());
      EXPECT_EQ(d.target_size, target.size());
      EXPECT_TRUE(patch::MatchSource(d, source).ok());
    }
  }
}

// ---- the number code --------------------------------------------------------

TEST(PatchNumber, CodesAsTheLayoutSpellsThemOut) {
  const std::uint64_t values[] = {0,      1,          0x7F,          0x80,       0x407F,
                                  0x4080, 0x12345678, 0xFFFFFFFFull, 1ull << 62, UINT64_MAX};
  for (std::uint64_t v : values) {
    Bytes mine, layout;
    patch::AppendBpsNumber(mine, v);
    Number(layout, v);
    EXPECT_EQ(mine, layout) << v;
    EXPECT_EQ(patch::detail::NumberLength(v), layout.size()) << v;
  }
  Bytes b;
  patch::AppendBpsNumber(b, 0x80);  // the shortest codes: 1 byte to 127, then 2
  EXPECT_EQ(vokt::test::ToHex(b), "00 80");
}

// ---- round trips ------------------------------------------------------------

TEST(PatchRoundTrip, SystemFilesAndMadeUpPairs) {
  const Bytes program = ProgramImage();
  const Bytes other = OtherProgramImage();
  const Bytes text = Text();
  ASSERT_FALSE(program.empty());
  ASSERT_FALSE(text.empty());
  const Bytes random = RandomBytes(300000, 7);
  const Bytes zeros(200000, 0);

  Bytes text_inserted = text;  // a sentence added in the middle
  const std::string added = "A line that was not there before, and is now.\n";
  text_inserted.insert(text_inserted.begin() + static_cast<std::ptrdiff_t>(text.size() / 2),
                       added.begin(), added.end());
  Bytes program_moved = program;  // 64 KiB moved on by one byte
  if (program.size() > 70000) {
    std::rotate(program_moved.begin() + 1000, program_moved.begin() + 1000 + 65536,
                program_moved.begin() + 1000 + 65537);
  }
  Bytes zeros_grown = zeros;
  zeros_grown.resize(260000, 0);
  zeros_grown[250000] = 1;

  const struct {
    const char* name;
    const Bytes& source;
    Bytes target;
  } cases[] = {
      {"program, point edits", program, Edited(program, 50, 1)},
      {"program to another program", program, other.empty() ? text : other},
      {"program, a block moved", program, program_moved},
      {"text, a line added", text, text_inserted},
      {"text, shortened", text,
       Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.size() / 3))},
      {"text to random", text, random},
      {"random, point edits", random, Edited(random, 50, 2)},
      {"random, unchanged", random, random},
      {"zeros, point edits", zeros, Edited(zeros, 20, 3)},
      {"zeros, grown with zeros and a one", zeros, zeros_grown},
      {"zeros to random", zeros, RandomBytes(1000, 4)},
      {"empty source", Bytes{}, random},
      {"empty target", random, Bytes{}},
      {"both empty", Bytes{}, Bytes{}},
      {"one byte each", Bytes{1}, Bytes{2}},
  };
  for (const auto& c : cases) ExpectRoundTrip(c.source, c.target, c.name);
}

TEST(PatchRoundTrip, VariedPairsAgreeWithTheModels) {
  for (std::uint32_t i = 0; i < 120; ++i) {
    const Bytes source = vokt::test::VariedInput(i);
    Bytes target = vokt::test::VariedInput(i + 1000);
    if (i % 3 == 0) target = Edited(source, 1 + static_cast<int>(i % 7), i);
    if (i % 3 == 1) {  // the source's bytes in another order, with a repeat
      target = source;
      target.insert(target.end(), source.begin(),
                    source.begin() + static_cast<std::ptrdiff_t>(source.size() / 2));
      std::rotate(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(target.size() / 3),
                  target.end());
    }
    ExpectRoundTrip(source, target, "varied pair " + std::to_string(i));
  }
}

// ---- how large patches are --------------------------------------------------

TEST(PatchSize, TypicalEditsCostAboutWhatChanged) {
  const Bytes random = RandomBytes(1 << 20, 11);
  patch::CreateOptions bps;

  // 64 KiB moved on by one byte: a TargetRead and a SourceCopy or two.
  Bytes moved = random;
  std::rotate(moved.begin() + 4096, moved.begin() + 4096 + 65536, moved.begin() + 4096 + 65537);
  EXPECT_LT(patch::Create(random, moved, bps).size(), 64u);

  // The block moved far away: found through the index.
  Bytes far = random;
  std::copy(random.begin(), random.begin() + 65536, far.begin() + 500000);
  EXPECT_LT(patch::Create(random, far, bps).size(), 64u);

  // A block repeated inside the new data: TargetCopy.
  Bytes fresh = RandomBytes(40000, 12);
  Bytes repeated = fresh;
  repeated.insert(repeated.end(), fresh.begin(), fresh.end());
  const std::size_t twice = patch::Create(random, repeated, bps).size();
  EXPECT_LT(twice, fresh.size() + 64);

  // 50 point edits of at most 4 bytes: each a few bytes of actions.
  const Bytes edited = Edited(random, 50, 13);
  EXPECT_LT(patch::Create(random, edited, bps).size(), 50u * 12);
  patch::CreateOptions ips;
  ips.format = Format::IPS;
  EXPECT_LT(patch::Create(random, edited, ips).size(), 50u * 10 + 8);

  // A run of one value: one record, one action.
  Bytes run = random;
  std::fill(run.begin() + 1000, run.begin() + 60000, 0xEE);
  EXPECT_LT(patch::Create(random, run, ips).size(), 5u + 8 + 3 + 16);
  EXPECT_LT(patch::Create(random, run, bps).size(), 48u);
}

// ---- hand-built BPS, one action kind each -------------------------------------

TEST(PatchBps, EachActionBuiltByHand) {
  const Bytes source = vokt::test::Ascii("ABCDEFGHIJ");
  struct Case {
    const char* name;
    Bytes target;
    std::function<void(Bytes&)> actions;
  };
  const Case cases[] = {
      {"SourceRead", vokt::test::Ascii("ABCD"), [](Bytes& a) { Action(a, 0, 4); }},
      {"TargetRead", vokt::test::Ascii("xyz"),
       [](Bytes& a) {
         Action(a, 1, 3);
         a.insert(a.end(), {'x', 'y', 'z'});
       }},
      {"SourceCopy forward then back", vokt::test::Ascii("HIJBC"),
       [](Bytes& a) {
         Action(a, 2, 3);
         Number(a, Offset(7));  // 0 -> 7, reads HIJ, ends at 10
         Action(a, 2, 2);
         Number(a, Offset(-9));  // 10 -> 1, reads BC
       }},
      {"TargetCopy as a run", vokt::test::Ascii("Qqqqqqq"),
       [](Bytes& a) {
         Action(a, 1, 2);
         a.insert(a.end(), {'Q', 'q'});
         Action(a, 3, 5);
         Number(a, Offset(1));  // from target offset 1, overlapping what it writes
       }},
      {"all four", vokt::test::Ascii("ABz!zABz!zJ"),
       [](Bytes& a) {
         Action(a, 0, 2);  // AB
         Action(a, 1, 2);
         a.insert(a.end(), {'z', '!'});
         Action(a, 3, 1);
         Number(a, Offset(2));  // z
         Action(a, 3, 5);
         Number(a, Offset(-3));  // 3 -> 0: ABz!z again
         Action(a, 2, 1);
         Number(a, Offset(9));  // J
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandBps hand{source, c.target, {}, "", 0};
    c.actions(hand.actions);
    const Bytes p = hand.Build();
    const auto model = vokt::model::ApplyBpsModel(source, p);
    if (!model.ok) {
      // The case's own target must be what its actions make.
      ADD_FAILURE() << "fixture wrong: " << model.refusal;
      continue;
    }
    EXPECT_EQ(patch::Apply(source, p), c.target);
    const patch::Description d = patch::Describe(p);
    std::uint64_t written = 0;
    for (const auto& step : d.steps) {
      EXPECT_EQ(step.target_offset, written);
      written += step.length;
    }
    EXPECT_EQ(written, c.target.size());
  }
}

// ---- hand-built IPS, one record kind each -------------------------------------

TEST(PatchIps, EachRecordKindBuiltByHand) {
  const Bytes source = vokt::test::Ascii("0123456789");
  struct Case {
    const char* name;
    const char* records;  // hex, between "PATCH" and the end
    std::string expected;
  };
  const Case cases[] = {
      {"data", "00 00 02 00 03 61 62 63 45 4F 46", "01abc56789"},
      {"run", "00 00 01 00 00 00 04 2A 45 4F 46", "0****56789"},
      {"past the end, with a gap", "00 00 0C 00 01 21 45 4F 46",
       std::string("0123456789\0\0!", 13)},
      {"truncation", "00 00 00 00 01 41 45 4F 46 00 00 04", "A123"},
      {"no records", "45 4F 46", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes p = vokt::test::Ascii("PATCH");
    const Bytes records = vokt::test::Hex(c.records);
    p.insert(p.end(), records.begin(), records.end());
    const Bytes expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(patch::Apply(source, p), expected);
    EXPECT_EQ(vokt::model::ApplyIpsModel(source, p), std::optional<Bytes>(expected));
  }
}

TEST(PatchIps, NoRecordStartsWhereItsOffsetReadsAsTheEnd) {
  constexpr std::size_t kEof = 0x454F46;
  const Bytes source(kEof + 100, 0x11);
  for (std::size_t first : {kEof, kEof - 3, kEof + 1}) {  // a change from there, run and data
    for (bool run : {false, true}) {
      Bytes target = source;
      for (std::size_t k = 0; k < 20; ++k) {
        target[first + k] = run ? 0x77 : static_cast<std::uint8_t>(k);
      }
      patch::CreateOptions ips;
      ips.format = Format::IPS;
      const Bytes p = patch::Create(source, target, ips);
      for (const auto& record : patch::Describe(p).records) EXPECT_NE(record.offset, kEof);
      EXPECT_EQ(vokt::model::ApplyIpsModel(source, p), std::optional<Bytes>(target));
    }
  }
}

// After the dodge of 0x454F46 the record goes on where a record starting
// there would have: one record for one stretch of changed data.
TEST(PatchIps, TheDodgedRecordGoesOn) {
  constexpr std::size_t kEof = 0x454F46;
  const Bytes source(kEof + 100, 0x11);
  Bytes target = source;
  for (std::size_t k = 0; k < 40; ++k) target[kEof + k] = static_cast<std::uint8_t>(k);
  patch::CreateOptions ips;
  ips.format = Format::IPS;
  const patch::Description d = patch::Describe(patch::Create(source, target, ips));
  ASSERT_EQ(d.records.size(), 1u);
  EXPECT_EQ(d.records[0].offset, kEof - 1);
  EXPECT_EQ(d.records[0].length, 41u);
  EXPECT_EQ(d.reach, kEof + 40);
}

// A truncation size past the end the records make grows the result with
// zeros, and says how many.
TEST(PatchIps, TruncationPastTheEndAddsZeros) {
  const Bytes source = vokt::test::Ascii("0123456789");
  Bytes p = vokt::test::Ascii("PATCH");
  const Bytes rest = vokt::test::Hex("00 00 02 00 01 41 45 4F 46 00 00 10");
  p.insert(p.end(), rest.begin(), rest.end());
  patch::ApplyNotes notes;
  Bytes expected = vokt::test::Ascii("01A3456789");
  expected.resize(16, 0);
  EXPECT_EQ(patch::Apply(source, p, {}, &notes), expected);
  EXPECT_EQ(notes.zeros_added, 6u);
  EXPECT_EQ(vokt::model::ApplyIpsModel(source, p), std::optional<Bytes>(expected));
  const patch::Description d = patch::Describe(p);
  EXPECT_EQ(d.reach, 3u);
  EXPECT_EQ(d.truncate_to, std::optional<std::uint32_t>(16));
  EXPECT_EQ(d.target_size, 0u);  // a BPS figure
}

TEST(PatchIps, ReachAndTruncationWhenCreating) {
  patch::CreateOptions ips;
  ips.format = Format::IPS;
  const std::size_t reach = 0x1000000;
  Bytes big(reach + 10, 0);
  Bytes changed = big;
  changed[reach - 1] = 1;  // the last offset IPS can name: fine
  EXPECT_EQ(patch::Apply(big, patch::Create(big, changed, ips)), changed);
  // Past 16 MiB, a record that starts at 0xFFFFFF reaches 65535 bytes on:
  // up to 0x100FFFD, and no record starts past 0xFFFFFF.
  const std::size_t last = reach - 1 + 0xFFFF - 1;
  for (const std::size_t at : {reach, reach + 5, last}) {
    SCOPED_TRACE(at);
    Bytes far(last + 10, 0);
    Bytes edit = far;
    edit[at] = 1;
    const Bytes p = patch::Create(far, edit, ips);
    EXPECT_EQ(patch::Apply(far, p), edit);
    EXPECT_EQ(vokt::model::ApplyIpsModel(far, p), std::optional<Bytes>(edit));
    for (const auto& record : patch::Describe(p).records) EXPECT_LT(record.offset, reach);
  }
  Bytes far(last + 10, 0);
  Bytes edit = far;
  edit[last + 1] = 1;  // past what IPS can reach: refused, naming the offset
  const std::string message =
      Refusal(ErrorKind::OutOfReach, [&] { patch::Create(far, edit, ips); });
  EXPECT_NE(message.find("0x100FFFE"), std::string::npos) << message;
  EXPECT_NE(message.find("BPS"), std::string::npos) << message;

  // Shorter: the truncation size; shorter but still past 16 MiB: refused.
  const Bytes shorter(big.begin(), big.begin() + 1000);
  const Bytes p = patch::Create(big, shorter, ips);
  EXPECT_EQ(vokt::test::ToHex(Bytes(p.end() - 6, p.end())), "45 4F 46 00 03 E8");
  const Bytes still_big(big.begin(), big.begin() + reach + 1);
  Refusal(ErrorKind::OutOfReach, [&] { patch::Create(big, still_big, ips); });

  ips.metadata = "<x/>";
  Refusal(ErrorKind::BadArgument, [&] { patch::Create(big, shorter, ips); });
}

// ---- refusals --------------------------------------------------------------

// A BPS patch of a few bytes that declares a result of 4 GiB and writes one
// byte: refused as malformed, in a process that cannot even take 1 GiB of
// address space, because the result grows as the actions write it instead
// of being reserved at the declared size first.
TEST(PatchRefusal, ADeclaredHugeTargetIsNotReservedBeforeTheActions) {
#if !defined(__linux__) || defined(VOKT_UNDER_ASAN)
  GTEST_SKIP() << "needs setrlimit, and no sanitizer's address-space reservations";
#else
  Bytes p = vokt::test::Ascii("BPS1");
  patch::AppendBpsNumber(p, 0);                       // source size
  patch::AppendBpsNumber(p, std::uint64_t{1} << 32);  // target size: 4 GiB
  patch::AppendBpsNumber(p, 0);                       // no metadata
  patch::AppendBpsNumber(p, (0 << 2) | 1);            // TargetRead of 1 byte
  p.push_back('x');
  const auto put32 = [&p](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(patch::Crc32({}));          // the empty source's CRC-32
  put32(patch::Crc32(Bytes{'x'}));  // not the target's, which is never reached
  put32(patch::Crc32(p));
  ASSERT_LE(p.size(), 31u);
  const auto applyWithLittleMemory = [&p] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
    try {
      (void)patch::Apply({}, p);
    } catch (const patch::Error& e) {
      std::_Exit(e.kind() == ErrorKind::Malformed ? 0 : 1);
    } catch (const std::bad_alloc&) {
      std::_Exit(2);
    }
    std::_Exit(3);
  };
  EXPECT_EXIT(applyWithLittleMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(PatchRefusal, WrongOriginalNamesWhatFailed) {
  const Bytes source = RandomBytes(5000, 21);
  const Bytes target = Edited(source, 5, 22);
  const Bytes p = patch::Create(source, target);

  Bytes other = source;
  other[100] ^= 1;
  std::string message = Refusal(ErrorKind::WrongSource, [&] { patch::Apply(other, p); });
  EXPECT_NE(message.find("CRC-32"), std::string::npos) << message;
  EXPECT_FALSE(patch::MatchSource(patch::Describe(p), other).crc_matches);
  EXPECT_TRUE(patch::MatchSource(patch::Describe(p), other).size_matches);

  other.push_back(0);
  message = Refusal(ErrorKind::WrongSource, [&] { patch::Apply(other, p); });
  EXPECT_NE(message.find("5001 bytes long, the patch needs 5000"), std::string::npos) << message;
  EXPECT_FALSE(vokt::model::ApplyBpsModel(other, p).ok);
}

TEST(PatchRefusal, DamagedBps) {
  const Bytes source = vokt::test::Ascii("ABCDEFGHIJ");
  HandBps good{source, vokt::test::Ascii("ABCD"), {}, "", 0};
  Action(good.actions, 0, 4);

  // A flipped bit in a byte whose value the reader accepts: the patch's own
  // checksum tells.
  Bytes flipped = good.Build();
  flipped[flipped.size() - 5] ^= 0x10;  // the target's CRC-32
  Refusal(ErrorKind::PatchChecksum, [&] { patch::Apply(source, flipped); });
  EXPECT_FALSE(patch::Describe(flipped).patch_crc_matches);

  // The rest with correct checksums, so that the reader's own checks speak.
  struct Case {
    const char* name;
    Bytes target;
    std::function<void(Bytes&)> actions;
    ErrorKind kind;
    std::uint32_t target_crc_xor = 0;
  };
  const Case cases[] = {
      {"wrong target checksum", vokt::test::Ascii("ABCD"), [](Bytes& a) { Action(a, 0, 4); },
       ErrorKind::TargetChecksum, 1},
      {"SourceRead past the source", Bytes(12, 'A'), [](Bytes& a) { Action(a, 0, 12); },
       ErrorKind::Malformed},
      {"past the declared target", vokt::test::Ascii("AB"), [](Bytes& a) { Action(a, 0, 3); },
       ErrorKind::Malformed},
      {"fewer bytes than declared", vokt::test::Ascii("ABC"), [](Bytes& a) { Action(a, 0, 2); },
       ErrorKind::Malformed},
      {"TargetRead past the actions", vokt::test::Ascii("ABCDEF"),
       [](Bytes& a) {
         Action(a, 1, 6);
         a.push_back('A');
       },
       ErrorKind::Malformed},
      {"SourceCopy below 0", vokt::test::Ascii("AB"),
       [](Bytes& a) {
         Action(a, 2, 2);
         Number(a, Offset(-1));
       },
       ErrorKind::Malformed},
      {"SourceCopy past the end", vokt::test::Ascii("AB"),
       [](Bytes& a) {
         Action(a, 2, 2);
         Number(a, Offset(9));
       },
       ErrorKind::Malformed},
      {"SourceCopy offset of 2^63", vokt::test::Ascii("AB"),
       [](Bytes& a) {
         Action(a, 2, 2);
         Number(a, UINT64_MAX - 1);
       },
       ErrorKind::Malformed},
      {"TargetCopy of what is not written", vokt::test::Ascii("AA"),
       [](Bytes& a) {
         Action(a, 3, 2);
         Number(a, Offset(0));
       },
       ErrorKind::Malformed},
      {"a length of 2^62", vokt::test::Ascii("AB"), [](Bytes& a) { Number(a, UINT64_MAX - 3); },
       ErrorKind::Malformed},
      {"an endless number", vokt::test::Ascii("AB"), [](Bytes& a) { a.insert(a.end(), 11, 0x00); },
       ErrorKind::Malformed},
      {"a number cut short by the footer", vokt::test::Ascii("AB"),
       [](Bytes& a) { a.insert(a.end(), 3, 0x00); }, ErrorKind::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandBps hand{source, c.target, {}, "", c.target_crc_xor};
    c.actions(hand.actions);
    const Bytes p = hand.Build();
    Refusal(c.kind, [&] { patch::Apply(source, p); });
    EXPECT_FALSE(vokt::model::ApplyBpsModel(source, p).ok);
    if (c.kind != ErrorKind::TargetChecksum) Refusal(c.kind, [&] { patch::Describe(p); });
  }

  // Metadata longer than the patch, and a target over the caller's limit.
  Bytes huge_metadata = {'B', 'P', 'S', '1'};
  Number(huge_metadata, 0);
  Number(huge_metadata, 0);
  Number(huge_metadata, 1ull << 40);
  huge_metadata.resize(huge_metadata.size() + 12, 0);
  Refusal(ErrorKind::Truncated, [&] { patch::Apply({}, huge_metadata); });
  HandBps large{source, Bytes(1000, 'A'), {}, "", 0};
  Action(large.actions, 1, 1);
  large.actions.push_back('A');
  Action(large.actions, 3, 999);
  Number(large.actions, Offset(0));
  const Bytes p = large.Build();
  EXPECT_EQ(patch::Apply(source, p), Bytes(1000, 'A'));
  patch::ApplyOptions small;
  small.max_target_size = 999;
  Refusal(ErrorKind::TooLarge, [&] { patch::Apply(source, p, small); });
}

TEST(PatchRefusal, DamagedIps) {
  const Bytes source = vokt::test::Ascii("0123456789");
  const struct {
    const char* name;
    const char* bytes;  // after "PATCH"
    ErrorKind kind;
  } cases[] = {
      {"no end marker", "", ErrorKind::Truncated},
      {"cut in an offset", "00 00", ErrorKind::Truncated},
      {"cut in a size", "00 00 01 00", ErrorKind::Truncated},
      {"cut in the data", "00 00 01 00 05 41 42", ErrorKind::Truncated},
      {"cut in a run", "00 00 01 00 00 00 05", ErrorKind::Truncated},
      {"a run of 0", "00 00 01 00 00 00 00 41 45 4F 46", ErrorKind::Malformed},
      {"bytes after the end", "45 4F 46 00 00", ErrorKind::Malformed},
      {"a record read as the end", "45 4F 46 00 01 41 45 4F 46", ErrorKind::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes p = vokt::test::Ascii("PATCH");
    const Bytes rest = vokt::test::Hex(c.bytes);
    p.insert(p.end(), rest.begin(), rest.end());
    Refusal(c.kind, [&] { patch::Apply(source, p); });
    EXPECT_FALSE(vokt::model::ApplyIpsModel(source, p).has_value());
  }
  Refusal(ErrorKind::NotAPatch, [&] { patch::Apply(source, vokt::test::Ascii("PATC")); });
  Refusal(ErrorKind::NotAPatch, [&] { patch::Describe(vokt::test::Ascii("hello, world")); });
}

// Every prefix and every one-byte change of real patches: the library and
// the models accept exactly the same ones, and make the same bytes.
TEST(PatchRefusal, CutAndChangedPatchesAgreeWithTheModels) {
  const Bytes source = RandomBytes(3000, 31);
  Bytes target = Edited(source, 6, 32);
  target.insert(target.begin() + 1500, source.begin() + 10, source.begin() + 200);
  target.resize(2800);
  for (Format format : {Format::IPS, Format::BPS}) {
    SCOPED_TRACE(patch::FormatName(format));
    patch::CreateOptions options;
    options.format = format;
    const Bytes p = patch::Create(source, target, options);
    auto agree = [&](const Bytes& q) {
      std::optional<Bytes> mine;
      try {
        mine = patch::Apply(source, q);
      } catch (const patch::Error&) {
      }
      std::optional<Bytes> model;
      if (format == Format::IPS) {
        model = vokt::model::ApplyIpsModel(source, q);
      } else if (auto r = vokt::model::ApplyBpsModel(source, q); r.ok) {
        model = r.target;
      }
      EXPECT_EQ(mine, model);
    };
    for (std::size_t n = 0; n < p.size(); ++n)
      agree(Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n)));
    vokt::test::Rng rng(33);
    for (int i = 0; i < 2000; ++i) {
      Bytes q = p;
      q[rng.Below(static_cast<std::uint32_t>(q.size()))] = rng.Byte();
      agree(q);
    }
  }
}

TEST(PatchFormat, FromNameAndMagic) {
  const struct {
    const char* name;
    std::optional<Format> format;
  } names[] = {{"fix.ips", Format::IPS},      {"FIX.IPS", Format::IPS}, {"a/b.Bps", Format::BPS},
               {"fix.bps.txt", std::nullopt}, {".ips", std::nullopt},   {"ips", std::nullopt},
               {"fix.ipsx", std::nullopt},    {"", std::nullopt}};
  for (const auto& n : names) EXPECT_EQ(patch::FormatFromName(n.name), n.format) << n.name;
  EXPECT_EQ(patch::FormatFromMagic(vokt::test::Ascii("PATCHEOF")), Format::IPS);
  EXPECT_EQ(patch::FormatFromMagic(vokt::test::Ascii("BPS1....")), Format::BPS);
  EXPECT_EQ(patch::FormatFromMagic(vokt::test::Ascii("BPS")), std::nullopt);
  const Bytes text = vokt::test::Ascii("123456789");
  EXPECT_EQ(patch::Crc32(text), 0xCBF43926u);  // the check value of this CRC
}

// The table-driven CRC-32 (the WebAssembly build's) must be zlib's to the
// bit, or patches made in the browser would be refused natively.
TEST(PatchCrc, TableAgreesWithZlib) {
  const auto zlib = [](const Bytes& b) {
    uLong crc = crc32(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(crc32(crc, b.data(), static_cast<uInt>(b.size())));
  };
  std::vector<Bytes> inputs = {{}, {0x00}, {0xFF}, {0x80}, vokt::test::Ascii("123456789")};
  for (const std::size_t size : {3u, 17u, 255u, 4097u, 65535u})
    inputs.push_back(RandomBytes(size, static_cast<std::uint32_t>(size)));
  inputs.push_back(RandomBytes(std::size_t{1} << 20, 7));
  inputs.push_back(Bytes((std::size_t{1} << 20) + 1, 0x00));
  inputs.push_back(RandomBytes((std::size_t{9} << 20) + 3, 9));  // long enough for Crc32's threads
  for (const Bytes& in : inputs) {
    EXPECT_EQ(patch::detail::TableCrc32(in), zlib(in)) << in.size() << " bytes";
    EXPECT_EQ(patch::Crc32(in), zlib(in)) << in.size() << " bytes";
  }
  EXPECT_EQ(patch::detail::TableCrc32(vokt::test::Ascii("123456789")), 0xCBF43926u);
}

}  // namespace
