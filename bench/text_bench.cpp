// Encoding game text against packing what it makes, in one run:
//
//   text/encode   a 1 MiB txt script (the strings of a large game, in blocks
//                 of 256 strings behind le16 pointer tables) read and
//                 encoded, every string by the shortest encoding, with a
//                 table of single letters and overlapping dual- and
//                 multi-character entries
//   pack/greedy   the blocks it makes, packed greedy with one reused Codec
//   pack/smallest the same, in the smallest mode
//
// and a table of the ratios at the end: encoding must take less time than
// packing its blocks, so that the text step never slows a build.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "collected_runs.h"
#include "text/block.h"
#include "text/script.h"
#include "text/table.h"
#include "vokt/codec.hpp"

namespace {
namespace vt = vokt::text;

// Builds a table and a set of scripts in memory, times turning them into blocks, then times
// packing those same blocks. EncodeAll is the shared step: Encode runs it inside its timed loop,
// Pack once before its own, so packing times hold no encoding. One iteration of either covers the
// whole set, which lets main divide one time by the other once the runs are over.
constexpr std::size_t kScriptBytes = std::size_t{1} << 20;
constexpr std::uint32_t kStringsPerBlock = 256;

const std::string& TableSource() {
  static const std::string source = [] {
    std::string t;
    char line[32];
    // Letters keep their ASCII codes, so 'a' gives the line "61=a".
    for (char c = 'a'; c <= 'z'; ++c) {
      std::snprintf(line, sizeof line, "%02X=%c\n", static_cast<unsigned>(c), c);
      t += line;
    }
    t += "20= \n2C=,\n2E=.\n";
    const char* const pairs[] = {"th",  "he",  "in",  "er", "an", "re", "on", "at", "en",   "nd",
                                 "the", "ing", "and", "e ", " t", "s ", "ou", "ed", " the "};
    // The 19 entries take the keys 80 to 92 in list order, clear of the letters below and of F0
    // above; a longer list must stay below F0.
    unsigned key = 0x80;
    for (const char* p : pairs) {
      std::snprintf(line, sizeof line, "%02X=%s\n", key++, p);
      t += line;
    }
    t += "F0=<wait>\n*FE\n/FF\n";
    return t;
  }();
  return source;
}

// One txt script per block, together 1 MiB of text.
const std::vector<std::string>& Scripts() {
  static const std::vector<std::string> scripts = [] {
    static const char* const words[] = {"the",   "marsh", "lantern", "ferry", "token", "reed",
                                        "north", "water", "and",     "then",  "ring",  "eel",
                                        "there", "other", "ending",  "brass", "toll",  "chapel"};
    std::vector<std::string> out;
    std::string script;
    std::uint32_t x = 12345, strings = 0;
    std::size_t total = 0;
    while (total < kScriptBytes) {
      std::string text;
      for (int w = 0; w < 18; ++w) {
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same text each run.
        // The word is picked from the high bits because the low bits of such a generator repeat
        // after short periods.
        x = x * 1103515245u + 12345u;
        if (w > 0) text += ' ';
        text += words[(x >> 16) % 18];
        if (w == 8) text += ",<br>";
      }
      text += ".<wait><end>";
      script += "#STRING " + std::to_string(strings) + " @0x0\n" + text + "\n";
      // Only the string's own text counts towards the 1 MiB, not its "#STRING" line; the loop ends
      // with the string that reaches the limit.
      total += text.size();
      if (++strings == kStringsPerBlock) {
        out.push_back(script);
        script.clear();
        // Numbering restarts at 0 in each block.
        strings = 0;
      }
    }
    // The last block may hold fewer than 256 strings.
    if (!script.empty()) out.push_back(script);
    return out;
  }();
  return scripts;
}

std::vector<vt::Bytes> EncodeAll(const vt::Table& table) {
  std::vector<vt::Bytes> blocks;
  for (const std::string& s : Scripts()) {
    const std::vector<vt::ScriptString> script = vt::ReadTxtScript(s);
    vt::PointerTable pointers;
    // Taken from the script rather than kStringsPerBlock, since the last block can be shorter.
    pointers.count = static_cast<std::uint32_t>(script.size());
    pointers.format = vt::FindPointerFormat("le16");
    blocks.push_back(vt::EncodeBlock(table, script, pointers, std::nullopt));
  }
  return blocks;
}

void Encode(benchmark::State& state) {
  // Parsed before the loop, so the time covers reading and encoding scripts but not parsing the
  // table.
  const vt::Table table = vt::Table::Parse(TableSource());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<vt::Bytes> blocks = EncodeAll(table);
    bytes = 0;
    for (const vt::Bytes& b : blocks) bytes += b.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kScriptBytes));
  state.counters["block_bytes"] = static_cast<double>(bytes);
}

void Pack(benchmark::State& state, vokt::PackMode mode) {
  const std::vector<vt::Bytes> blocks = EncodeAll(vt::Table::Parse(TableSource()));
  for (const vt::Bytes& b : blocks) {
    // Checked before any timing: a block over the limit ends this benchmark with an error instead
    // of a packing time.
    if (b.size() > vokt::kMaxUnpackedSize) {
      state.SkipWithError("a block is larger than a stream holds");
      return;
    }
  }
  vokt::Codec codec;
  // Sized for the largest input allowed, so one buffer serves all blocks; each stream overwrites
  // the one before and only its length is kept.
  std::vector<std::uint8_t> out(vokt::PackBound(vokt::kMaxUnpackedSize));
  std::size_t packed = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one pass over the blocks however many iterations
    // run.
    packed = 0;
    for (const vt::Bytes& b : blocks) {
      const vokt::Result r = codec.Pack(b.data(), b.size(), out.data(), out.size(), mode);
      packed += r.written;
    }
    benchmark::DoNotOptimize(packed);
  }
  state.counters["packed_bytes"] = static_cast<double>(packed);
}

double Find(const std::string& key) { return vokt::bench::Find(vokt::bench::Seconds(), key); }

}  // namespace

int main(int argc, char** argv) {
  // UseRealTime adds "/real_time" to the reported name, so the lookups below must carry that
  // suffix.
  benchmark::RegisterBenchmark("text/encode", Encode)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("pack/greedy",
                               [](benchmark::State& s) { Pack(s, vokt::PackMode::Greedy); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("pack/smallest",
                               [](benchmark::State& s) { Pack(s, vokt::PackMode::Smallest); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vokt::bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double encode = Find("text/encode/real_time");
  std::printf("\n| target | measured | met |\n|---|---:|---|\n");
  for (const char* mode : {"greedy", "smallest"}) {
    const double pack = Find(std::string("pack/") + mode + "/real_time");
    // With 20 ms to encode and 50 ms to pack, the ratio is 2.5, shown as "2.500" and met. The test
    // uses the full value, so 1.0004 shows as "1.000" and still passes. A ratio that is not finite
    // prints "-" and "not run".
    const double ratio = pack / encode;
    std::printf(
        "| %s packing time of the blocks / encoding time of 1 MiB of script, > 1 | %s | %s |\n",
        mode, std::isfinite(ratio) ? std::to_string(ratio).substr(0, 5).c_str() : "-",
        std::isfinite(ratio) ? (ratio > 1 ? "yes" : "NO") : "not run");
  }
  return 0;
}
