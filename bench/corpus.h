// The benchmark corpus: inputs of the kinds packed streams hold in practice,
// and inputs made to be hard for a match finder, all generated from fixed
// seeds so every run and every machine measures the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vokt::bench {

using Bytes = std::vector<std::uint8_t>;

struct CorpusInput {
  std::string Name;
  std::string What;  // one line for the table's legend
  Bytes Data;
  bool AgainstHash = false;  // made against the match finder's hash (CollidingKeys)
};

// The largest input the format can describe.
inline constexpr std::size_t kFullSize = 65535;

// Each kind at n bytes.
Bytes Zeros(std::size_t n);
Bytes RandomBytes(std::size_t n, std::uint32_t seed);
Bytes EnglishText(std::size_t n);
Bytes MachineCode(std::size_t n);
Bytes TileGraphics4bpp(std::size_t n);
Bytes TileMap(std::size_t n);
Bytes ShortPeriod(std::size_t n, std::size_t period);
Bytes EqualPrefixes(std::size_t n);
Bytes GrowingPrefixes(std::size_t n);
Bytes FibonacciWord(std::size_t n);
Bytes BinaryRandom(std::size_t n);
// Keys of the match finder's level `level` (kKeyLength[level] bytes each)
// that collide in its hash table.
Bytes CollidingKeys(std::size_t n, std::size_t level);

// The whole corpus, every input kFullSize bytes except random bytes, which
// appear twice: at a size whose stream fits the format, and at kFullSize,
// which the encoder refuses (the stream would pass 65535 bytes). It ends
// with one input of colliding keys for each key length of the match finder.
std::vector<CorpusInput> Corpus();

}  // namespace vokt::bench
