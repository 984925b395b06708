// Many jobs in a row and side by side: every output checked against its
// input, and memory that stays flat however many jobs have run.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/process.h"
#include "codec/ucompressor.h"

#if defined(__SANITIZE_ADDRESS__)
#define VOKT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOKT_UNDER_ASAN 1
#endif
#endif

namespace vokt::test {
namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Input number i of a varied sequence: sizes from 1 byte to 16 KiB, random,
// few-letter, runs of one byte, repeated blocks.
Bytes VariedInput(std::uint32_t i) {
  const Bytes shape = RandomBytes(4, i * 7919u + 1u);
  std::size_t n = 1 + shape[0] * 4u + shape[1] % 16u;  // mostly up to 1 KiB
  if (i % 50 == 0) n = 1 + (std::size_t{shape[1]} << 6);  // now and then up to 16 KiB
  switch (shape[2] % 4) {
    case 0: return RandomBytes(n, i);
    case 1: return RandomBytes(n, i, 2 + shape[3] % 6u);
    case 2: return Bytes(n, shape[3]);
    default: {
      const Bytes block = RandomBytes(1 + shape[3] % 40u, i);
      Bytes out;
      while (out.size() < n) out.insert(out.end(), block.begin(), block.end());
      out.resize(n);
      return out;
    }
  }
}

// Packs and unpacks inputs first..first+count in `dir`, checking each output;
// returns the largest peak memory of any run.
long RoundTrips(const std::string& dir, std::uint32_t first, std::uint32_t count) {
  long peak = 0;
  RunOptions o;
  o.cwd = dir;
  o.timeoutSeconds = 60;
  for (std::uint32_t i = first; i < first + count; ++i) {
    const Bytes input = VariedInput(i);
    WriteFile(dir + "/in.bin", Str(input));
    const RunResult pack = RunVokt({"in.bin"}, o);
    EXPECT_EQ(pack.status, 0) << "input " << i << ": " << pack.out;
    const RunResult unpack = RunVokt({"in.cmp.bin", "0"}, o);
    EXPECT_EQ(unpack.status, 0) << "input " << i << ": " << unpack.out;
    if (pack.status != 0 || unpack.status != 0) return -1;
    if (ReadFile(dir + "/in.cmp.0000.bin") != Str(input)) {
      ADD_FAILURE() << "input " << i << " did not come back";
      return -1;
    }
    peak = std::max({peak, pack.maxRssKiB, unpack.maxRssKiB});
  }
  return peak;
}

TEST(Load, ThousandsOfJobsInARowStayCorrectAndFlat) {
  TempDir dir;
  // The largest inputs a job takes set the level of one run's memory; no
  // run after them, however many, may rise above it.
  RunOptions o;
  o.cwd = dir.path();
  long level = 0;
  const Bytes block = RandomBytes(40, 3);
  Bytes repeated;
  while (repeated.size() < TCompressor::kMaxStreamSize) {
    repeated.insert(repeated.end(), block.begin(), block.end());
  }
  repeated.resize(TCompressor::kMaxStreamSize);
  for (const Bytes& largest : {Bytes(TCompressor::kMaxStreamSize, 7), repeated}) {
    WriteFile(dir / "in.bin", Str(largest));
    const RunResult pack = RunVokt({"in.bin"}, o);
    const RunResult unpack = RunVokt({"in.cmp.bin", "0"}, o);
    ASSERT_EQ(pack.status + unpack.status, 0) << pack.out << unpack.out;
    ASSERT_EQ(ReadFile(dir / "in.cmp.0000.bin"), Str(largest));
    level = std::max({level, pack.maxRssKiB, unpack.maxRssKiB});
  }
  const long peak = RoundTrips(dir.path(), 0, 800);
  ASSERT_GT(peak, 0);
#ifndef VOKT_UNDER_ASAN
  // (Under AddressSanitizer a run's peak follows the sanitizer's own
  // bookkeeping more than the program's; the plain build checks the level.)
  EXPECT_LE(peak, level + level / 4 + 4096) << "peak KiB of one run; level " << level;
#endif
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"in.bin", "in.cmp.0000.bin", "in.cmp.bin"}));
}

TEST(Load, SeveralProcessesAtOnceOnDifferentFiles) {
  constexpr unsigned kWorkers = 4;
  std::vector<TempDir> dirs(kWorkers);
  std::vector<long> peaks(kWorkers, 0);
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] { peaks[w] = RoundTrips(dirs[w].path(), 10000 + w * 1000, 150); });
  }
  for (auto& t : workers) t.join();
  for (unsigned w = 0; w < kWorkers; ++w) EXPECT_GT(peaks[w], 0) << "worker " << w;
}

TEST(Load, OneCodecServesThousandsOfCallsWithoutGrowing) {
  // The codec keeps scratch between calls; it may reuse it, not pile it up.
  TCompressor codec;
  Bytes packed(TCompressor::kMaxStreamSize);
  Bytes unpacked(TCompressor::kMinDecodeBuffer);
  auto cycle = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
      const Bytes input = VariedInput(i);
      const std::uint16_t n = codec.Compress(input.data(), packed.data(),
                                             static_cast<std::uint16_t>(input.size()), packed.size());
      ASSERT_EQ(codec.Status(), TCodecStatus::Ok) << i;
      const std::uint16_t consumed = codec.PackedSize(packed.data(), n);
      ASSERT_TRUE(consumed == n || (consumed + 1 == n && packed[n - 1u] == 0x80)) << i;
      const std::uint16_t m = codec.Decompress(packed.data(), n, unpacked.data(), unpacked.size());
      ASSERT_EQ(codec.Status(), TCodecStatus::Ok) << i;
      ASSERT_TRUE(std::equal(input.begin(), input.end(), unpacked.begin(), unpacked.begin() + m))
          << i;
    }
  };
  cycle(0, 200);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  cycle(200, 3200);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
#ifndef VOKT_UNDER_ASAN
  // (AddressSanitizer holds freed memory back on purpose, and checks leaks
  // itself.)
  EXPECT_LE(after.ru_maxrss, before.ru_maxrss + 2048) << "KiB";
#endif
}

}  // namespace
}  // namespace vokt::test
