// Many whole-process jobs in a row and side by side, as a build script runs
// them. Each process starts from nothing, so what a long row can break is
// what the runs leave behind or share: files beside the outputs (their
// temporaries), outputs of one job meeting another's in the same folder, and
// an input whose job takes more memory than the largest inputs' do. That is
// what these check; the memory of one codec over many calls is checked in
// process (tests/codec/load_test.cpp).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "codec/ucompressor.h"
#include "support/bytes.h"
#include "support/process.h"
#include "support/sanitizers.h"

namespace vokt::test {
namespace {

// Packs and unpacks inputs first..first+count in `dir` as STEM.bin, checking
// each output; returns the largest peak memory of any run.
long RoundTrips(const std::string& dir, const std::string& stem, std::uint32_t first,
                std::uint32_t count) {
  long peak = 0;
  RunOptions o;
  o.cwd = dir;
  o.timeoutSeconds = 60;
  for (std::uint32_t i = first; i < first + count; ++i) {
    const Bytes input = VariedInput(i);
    WriteFile(dir + "/" + stem + ".bin", Str(input));
    const RunResult pack = RunVokt({stem + ".bin"}, o);
    EXPECT_EQ(pack.status, 0) << "input " << i << ": " << pack.out;
    const RunResult unpack = RunVokt({stem + ".cmp.bin", "0"}, o);
    EXPECT_EQ(unpack.status, 0) << "input " << i << ": " << unpack.out;
    if (pack.status != 0 || unpack.status != 0) return -1;
    if (ReadFile(dir + "/" + stem + ".cmp.0000.bin") != Str(input)) {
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
  // other input may take a job above it.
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
  const long peak = RoundTrips(dir.path(), "in", 0, 800);
  ASSERT_GT(peak, 0);
#ifndef VOKT_UNDER_ASAN
  // (Under AddressSanitizer a run's peak follows the sanitizer's own
  // bookkeeping more than the program's; the plain build checks the level.)
  EXPECT_LE(peak, level + level / 4 + 4096) << "peak KiB of one run; level " << level;
#endif
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"in.bin", "in.cmp.0000.bin", "in.cmp.bin"}));
}

std::string WorkerStem(unsigned w) {
  std::string stem = "w";
  stem += std::to_string(w);
  return stem;
}

TEST(Load, SeveralProcessesAtOnceOnDifferentFiles) {
  // All in one folder, as a build script's parallel jobs are: the
  // temporaries each job writes beside its output must never meet.
  constexpr unsigned kWorkers = 4;
  TempDir dir;
  std::vector<long> peaks(kWorkers, 0);
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) {
    workers.emplace_back(
        [&, w] { peaks[w] = RoundTrips(dir.path(), WorkerStem(w), 10000 + w * 1000, 150); });
  }
  for (auto& t : workers) t.join();
  std::vector<std::string> expected;
  for (unsigned w = 0; w < kWorkers; ++w) {
    EXPECT_GT(peaks[w], 0) << "worker " << w;
    const std::string stem = WorkerStem(w);
    expected.insert(expected.end(), {stem + ".bin", stem + ".cmp.0000.bin", stem + ".cmp.bin"});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path()), expected);
}

}  // namespace
}  // namespace vokt::test
