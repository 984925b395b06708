// What the benchmark programs keep of their runs to print their tables
// from: the seconds an iteration took and each counter, by the run's name.
// With --benchmark_repetitions the fastest repetition counts (and the least
// value of a counter): on a shared machine the slower ones measure the
// neighbours.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace vokt::bench {

// Seconds an iteration took, by run name.
inline std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Counters, by run name + "/" + counter.
inline std::map<std::string, double>& Counters() {
  static std::map<std::string, double> counters;
  return counters;
}

// The value kept under `key`, NaN when no run left one (a benchmark left
// out by --benchmark_filter): the tables show it as missing.
inline double Find(const std::map<std::string, double>& kept, const std::string& key) {
  const auto it = kept.find(key);
  return it == kept.end() ? std::nan("") : it->second;
}

// Prints as the console reporter does and keeps every run. A run's name is
// its full name ("scan/threads:4/real_time"), or, when `by_function_name`,
// the name it was registered under alone.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(bool by_function_name = false) : by_function_(by_function_name) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      const std::string name = by_function_ ? run.run_name.function_name : run.run_name.str();
      Keep(Seconds(), name, run.real_accumulated_time / static_cast<double>(run.iterations));
      for (const auto& [counter, value] : run.counters) {
        Keep(Counters(), name + "/" + counter, value.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  static void Keep(std::map<std::string, double>& kept, const std::string& key, double value) {
    const auto [it, fresh] = kept.emplace(key, value);
    if (!fresh) it->second = std::min(it->second, value);
  }

  bool by_function_;
};

}  // namespace vokt::bench
