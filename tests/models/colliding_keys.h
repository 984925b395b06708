// Inputs made against the match finder's own hash, for the tests and the
// benchmark: keys of one of its key lengths that all fall into a few entries
// of its head table, so that its chains fill with positions that only hash
// alike and every walk must compare each of them to learn that none matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/match_finder.h"

namespace vokt::test {

// n bytes of keys of TMatchFinder::kKeyLength[level] bytes laid end to end,
// each key used once, each falling into one of the first `buckets` entries of
// that level's head table in a search over n bytes (n at most 65535).
//
// A walk reaches the chain of a key length only once it holds a match one
// byte shorter (or starts there), so for keys of 4 bytes and more all but the
// last byte of each key come from a pool in which every piece starts several
// keys: at each key the walk finds the piece earlier, climbs, and meets the
// crowded chain of the whole key.
inline std::vector<std::uint8_t> CollidingKeys(std::size_t n, std::size_t level,
                                               std::uint32_t buckets, std::uint64_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  const auto next = [&state] {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  const std::uint32_t k = TMatchFinder::kKeyLength[level];
  const auto size = static_cast<std::uint16_t>(n);
  const auto fits = [&](const std::vector<std::uint8_t>& key) {
    return TMatchFinder::Bucket(level, key.data(), size) < buckets;
  };
  std::vector<std::vector<std::uint8_t>> keys;
  std::set<std::string> used;
  std::vector<std::uint8_t> key(k);
  while (keys.size() * k < n) {
    for (auto& b : key) b = static_cast<std::uint8_t>(next());
    if (k == 3) {
      if (fits(key) && used.insert(std::string(key.begin(), key.end())).second) keys.push_back(key);
      continue;
    }
    if (!used.insert(std::string(key.begin(), key.end() - 1)).second) continue;
    for (std::uint32_t last = 0; last < 256; ++last) {
      key[k - 1] = static_cast<std::uint8_t>(last);
      if (fits(key)) keys.push_back(key);
    }
  }
  // Mixed, so that the keys of one piece lie far apart.
  for (std::size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[next() % i]);
  std::vector<std::uint8_t> out;
  for (const auto& each : keys) out.insert(out.end(), each.begin(), each.end());
  out.resize(n);
  return out;
}

}  // namespace vokt::test
