// The least value over any range of an array that is filled from its last
// entry down, for the optimal parser.
//
// The parser fills its cost arrays from the end of the input back to the
// start, and at every position asks for the least cost over a handful of
// ranges ahead of it: one per count-code length of a match or a literal run.
// Ranges may be anything from one entry to the whole rest of the input, and
// the parser asks them in whatever order lets it stop soonest, so the
// structure answers any range in constant time once every entry of it is set.
//
// The entries are cut into blocks of 16. Each entry keeps the least value
// from it to the end of its block (set with the entry itself, from the one
// after it) and the least value from the start of its block to it (set for
// the whole block once the block's first entry is in). Over the blocks, a
// table keeps the least value of every run of 2^k blocks from each block
// (filled as each block is completed, from the runs that start behind it).
// A range that spans blocks is then its first block's tail, its last block's
// head, and the blocks between as two runs of 2^k that overlap; a range
// inside one block is its head or its tail when it touches a block edge,
// and otherwise at most 14 entries read one by one.
//
// Setting an entry is constant work on average (a block's heads and its
// table column cost about two steps per entry), the memory about 4.2 words
// per entry. A table that is asked only after it is full, and rarely, can
// keep just the values and the runs of blocks (1.2 words per entry) and
// read the ends of a range one by one.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace vokt {

class TRangeMinimum {
 public:
  // Makes room for entries 0..size-1 (size >= 1), none set yet. Memory is
  // kept for the next Reset; failure to get it is std::bad_alloc.
  void Reset(std::uint32_t size) {
    FSize = size;
    FBlocks = (size + kBlock - 1) / kBlock;
    FLevels = static_cast<std::uint32_t>(std::bit_width(FBlocks));
    // Runs of four read up to three entries past the last: those are kept at
    // a value no entry has.
    FValue.resize(std::size_t{size} + 3);
    std::fill(FValue.begin() + static_cast<std::ptrdiff_t>(size), FValue.end(), kNoValue);
    FFour.resize(size);
    FToBlockEnd.resize(size);
    FFromBlockStart.resize(size);
    FRuns.resize(std::size_t{FLevels} * FBlocks);
  }

  // Sets entry j to v. Entries are set from size - 1 down, each once.
  void Set(std::uint32_t j, std::uint32_t v) {
    FValue[j] = v;
    Index(j);
  }

  // For a table that is asked only once it is full, and only now and then:
  // Place gives each entry its value, in any order, then IndexBlocks fills
  // the runs of blocks, and MinOfFull answers a range from them and the
  // entries of its first and last block read one by one. Such a table keeps
  // no heads and tails: half the memory, for at most 30 reads more a range.
  void ResetForFull(std::uint32_t size) {
    FSize = size;
    FBlocks = (size + kBlock - 1) / kBlock;
    FLevels = static_cast<std::uint32_t>(std::bit_width(FBlocks));
    FValue.resize(size);
    FRuns.resize(std::size_t{FLevels} * FBlocks);
  }
  void Place(std::uint32_t j, std::uint32_t v) { FValue[j] = v; }
  void IndexBlocks() {
    for (std::uint32_t b = FBlocks; b-- > 0;) {
      const std::uint32_t start = b * kBlock;
      const std::uint32_t end = std::min(start + kBlock, FSize);
      std::uint32_t m = FValue[start];
      for (std::uint32_t t = start + 1; t < end; ++t) m = std::min(m, FValue[t]);
      FillRuns(b, m);
    }
  }
  std::uint32_t MinOfFull(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t bx = x / kBlock;
    const std::uint32_t by = y / kBlock;
    std::uint32_t m = FValue[x];
    if (by <= bx + 1) {
      for (std::uint32_t t = x + 1; t <= y; ++t) m = std::min(m, FValue[t]);
      return m;
    }
    for (std::uint32_t t = x + 1; t < (bx + 1) * kBlock; ++t) m = std::min(m, FValue[t]);
    for (std::uint32_t t = by * kBlock; t <= y; ++t) m = std::min(m, FValue[t]);
    return std::min(m, MinOfBlocks(bx + 1, by - 1));
  }

  std::uint32_t Value(std::uint32_t j) const { return FValue[j]; }

  // The least of entries x..y, for x <= y < size once entry x is set (so are
  // all behind it).
  std::uint32_t Min(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t width = y - x + 1;
    if (width <= 4) {
      const std::uint32_t h = (width - 1) / 2;
      return std::min({FValue[x], FValue[x + h], FValue[y - h], FValue[y]});
    }
    return MinOfMore(x, y, width);
  }

 private:
  static constexpr std::uint32_t kBlock = 16;
  static constexpr std::uint32_t kMask = kBlock - 1;
  static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;

  void Index(std::uint32_t j) {
    const std::uint32_t* const value = FValue.data();
    const std::uint32_t v = value[j];
    FFour[j] = std::min({v, value[j + 1], value[j + 2], value[j + 3]});
    const bool lastOfBlock = (j & kMask) == kMask || j + 1 == FSize;
    FToBlockEnd[j] = lastOfBlock ? v : std::min(v, FToBlockEnd[j + 1]);
    if ((j & kMask) == 0) CompleteBlock(j);
  }

  std::uint32_t MinOfMore(std::uint32_t x, std::uint32_t y, std::uint32_t width) const {
    if (width < 8) return std::min(FFour[x], FFour[y - 3]);
    if (width < kBlock) return std::min({FFour[x], FFour[x + 4], FFour[y - 7], FFour[y - 3]});
    // A block or more: its first block's tail, its last block's head (the
    // same block when it is one), and the blocks between.
    const std::uint32_t bx = x / kBlock;
    const std::uint32_t by = y / kBlock;
    std::uint32_t m = std::min(FToBlockEnd[x], FFromBlockStart[y]);
    if (by > bx + 1) m = std::min(m, MinOfBlocks(bx + 1, by - 1));
    return m;
  }

  // The least of blocks first..last: two runs of 2^k blocks that overlap.
  std::uint32_t MinOfBlocks(std::uint32_t first, std::uint32_t last) const {
    const std::uint32_t k = static_cast<std::uint32_t>(std::bit_width(last - first + 1)) - 1;
    const std::uint32_t* const level = FRuns.data() + std::size_t{k} * FBlocks;
    return std::min(level[first], level[last + 1 - (1u << k)]);
  }

  // The runs that start at block b, whose own least value is m; those that
  // start behind it are filled.
  void FillRuns(std::uint32_t b, std::uint32_t m) {
    FRuns[b] = m;
    for (std::uint32_t k = 1; k < FLevels; ++k) {
      // A run past the last block is as long as the blocks that are there.
      const std::uint32_t half = 1u << (k - 1);
      if (b + half < FBlocks) m = std::min(m, FRuns[std::size_t{k - 1} * FBlocks + b + half]);
      FRuns[std::size_t{k} * FBlocks + b] = m;
    }
  }

  // The block that starts at `start` has all its entries: its heads, and
  // the runs of blocks that start with it.
  void CompleteBlock(std::uint32_t start) {
    const std::uint32_t end = std::min(start + kBlock, FSize);
    std::uint32_t m = FValue[start];
    for (std::uint32_t t = start; t < end; ++t) {
      m = std::min(m, FValue[t]);
      FFromBlockStart[t] = m;
    }
    FillRuns(start / kBlock, FToBlockEnd[start]);
  }

  std::uint32_t FSize = 0;
  std::uint32_t FBlocks = 0;
  std::uint32_t FLevels = 0;
  std::vector<std::uint32_t> FValue;
  std::vector<std::uint32_t> FFour;  // the least of the entry and the three after it
  std::vector<std::uint32_t> FToBlockEnd;
  std::vector<std::uint32_t> FFromBlockStart;
  std::vector<std::uint32_t> FRuns;  // level k, block b: blocks b .. b + 2^k - 1
};

}  // namespace vokt
