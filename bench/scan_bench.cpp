// The scan of a 64 MiB image, against zlib's fastest level compressing the
// same bytes, with a table of the ratios at the end of the run.
//
//   scan/threads:N     ScanPiece over the whole image on N worker threads,
//                      then ResolveOverlaps; counts the streams found
//   zlib1/deflate      zlib at level 1 with gzip's framing (what gzip -1
//                      does), one call over the whole image
//   scan/random        the scan of 64 MiB of random bytes on all threads:
//                      every find there is a false one
//
// The image is 1 MiB stretches of random bytes, zeros, machine code and text
// in turn, each with streams of both packers laid in (tests/support). The
// heap a scan takes is counted by replacing the global allocation functions:
// the image itself is allocated before the counting starts.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "support/scan_images.h"
#include "vokt/scan.hpp"

namespace {

using vokt::test::Background;
using vokt::test::Bytes;

constexpr std::size_t kImageSize = 64u << 20;
constexpr std::size_t kStretch = 1u << 20;

struct Image {
  Bytes bytes;
  std::size_t laid = 0;  // whole streams of at least 32 bytes laid in
};

const Image& MixedImage() {
  static const Image image = [] {
    Image m;
    m.bytes.reserve(kImageSize);
    const Background kinds[] = {Background::Random, Background::Zeros, Background::MachineCode,
                                Background::Text};
    for (std::uint32_t i = 0; m.bytes.size() < kImageSize; ++i) {
      const vokt::test::TestImage part = vokt::test::MakeImage(kinds[i % 4], kStretch, i + 1);
      m.bytes.insert(m.bytes.end(), part.bytes.begin(), part.bytes.end());
      for (const auto& s : part.laid) m.laid += s.whole && s.unpackedSize >= 32 ? 1 : 0;
    }
    return m;
  }();
  return image;
}

const Bytes& RandomImage() {
  static const Bytes image = vokt::test::RandomBytes(kImageSize, 77);
  return image;
}

std::size_t ScanAll(const Bytes& image, unsigned threads) {
  vokt::ScanOptions options;
  options.threads = threads;
  std::vector<vokt::FoundStream> found;
  if (vokt::ScanBuffer(image.data(), image.size(), options, found) != vokt::Status::Ok) return 0;
  return found.size();
}

std::map<std::string, double>& Counters() {
  static std::map<std::string, double> counters;
  return counters;
}

void Scan(benchmark::State& state) {
  const Image& image = MixedImage();
  const auto threads = static_cast<unsigned>(state.range(0));
  std::size_t found = 0;
  const std::size_t before = vokt::bench::ResetHeapPeak();
  for (auto _ : state) found = ScanAll(image.bytes, threads);
  state.counters["found"] = static_cast<double>(found);
  state.counters["laid"] = static_cast<double>(image.laid);
  state.counters["heap_KiB"] = static_cast<double>(vokt::bench::HeapPeak() - before) / 1024;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.bytes.size()));
}

void ScanRandom(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) found = ScanAll(RandomImage(), 0);
  state.counters["false_finds"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSize));
}

void Deflate1(benchmark::State& state) {
  const Image& image = MixedImage();
  Bytes out(compressBound(static_cast<uLong>(image.bytes.size())) + 64);
  for (auto _ : state) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // gzip framing
    z.next_in = const_cast<Bytef*>(image.bytes.data());
    z.avail_in = static_cast<uInt>(image.bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
    deflateEnd(&z);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.bytes.size()));
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const auto [it, fresh] = Seconds().emplace(name, seconds);
      if (!fresh) it->second = std::min(it->second, seconds);
      for (const auto& [counter, value] : run.counters)
        Counters()[name + "/" + counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Find(const std::map<std::string, double>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? std::nan("") : it->second;
}

void PrintTable() {
  const double one = Find(Seconds(), "scan/threads:1/real_time");
  const double four = Find(Seconds(), "scan/threads:4/real_time");
  const double deflate = Find(Seconds(), "zlib1/deflate/real_time");
  const double falseFinds = Find(Counters(), "scan/random/real_time/false_finds");
  const double found = Find(Counters(), "scan/threads:1/real_time/found");
  const double laid = Find(Counters(), "scan/threads:1/real_time/laid");
  const double heap = Find(Counters(), "scan/threads:4/real_time/heap_KiB");
  const auto row = [](const char* what, double value, const char* format, bool met) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    std::printf("| %s | %s | %s |\n", what, std::isfinite(value) ? buf : "-",
                std::isfinite(value) ? (met ? "yes" : "NO") : "not run");
  };
  std::printf("\n| target | measured | met |\n|---|---:|---|\n");
  row("64 MiB image: zlib level 1 time / scan time on 1 thread, >= 1", deflate / one, "%.2f",
      deflate / one >= 1);
  row("scan time on 1 thread / on 4 threads, >= 3", one / four, "%.2f", one / four >= 3);
  row("streams found / laid (at least 32 bytes unpacked), = 1", found / laid, "%.3f",
      found == laid);
  row("false finds per 16 MiB of random bytes, < 1", falseFinds / 4, "%.2f", falseFinds / 4 < 1);
  row("heap of a 64 MiB scan on 4 threads (KiB), independent of the image", heap, "%.0f",
      heap < 64 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  MixedImage();
  RandomImage();
  benchmark::RegisterBenchmark("zlib1/deflate", Deflate1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const int threads : {1, 2, 4}) {
    benchmark::RegisterBenchmark("scan", Scan)
        ->Arg(threads)
        ->ArgName("threads")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("scan/random", ScanRandom)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
