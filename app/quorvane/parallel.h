// Work on many inputs at once: a small pool of threads taking the next index
// from one counter, so that long and short items even out whatever their
// order. Each thread has a State of its own (a Codec, say: one serves one
// thread at a time and keeps its working memory between items).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace quorvane {

// The threads to use for `asked` (0: one per processor).
inline unsigned JobCount(unsigned asked) {
  return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
}

// Calls work(state, i) once for each i below count, on up to `threads`
// threads (the calling one among them), and returns when all are done.
// `work` must not throw: catch inside it and keep the outcome by index.
template <typename State, typename Work>
void ForEachInParallel(std::size_t count, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&]() {
    State state;
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(state, i);
  };
  const std::size_t n = std::min<std::size_t>(std::max(1u, threads), count);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < n; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
}

}  // namespace quorvane
