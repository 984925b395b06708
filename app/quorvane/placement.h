// Where each stream of a build goes.
//
// A stream that fits its room stays at its offset. The others move into free
// space: the free ranges of the manifest, and with reuse_rooms the rooms the
// moving streams leave. They are placed largest first, each into the
// smallest free piece that holds it and where every pointer to it can reach
// (the lowest such piece among equals), at that piece's start; the rest of
// the piece stays free for the next. Largest first, best fit, is the classic
// way to waste little space, and it depends on nothing but the sizes and
// the order in the manifest, so every run places the same way.
//
// A moved stream with an alignment starts on a multiple of it: in a piece,
// at the first such offset from the piece's start, and the padding before
// it stays free for smaller streams. A stream that stays is never moved to
// align it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvane {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  std::uint64_t size() const { return end - start; }
};

struct PlacementItem {
  std::uint64_t offset = 0;  // where it is now
  std::uint64_t room = 0;    // the bytes it may take there
  std::size_t needed = 0;    // the bytes decoding reads: what must fit the room
  std::size_t size = 0;      // the whole stream: what a move takes
  std::uint64_t align = 1;   // a power of two: where a move may put it
};

struct PlacementResult {
  // The new offset of each item, or nullopt when it fits nowhere.
  std::vector<std::optional<std::uint64_t>> at;
  // The free pieces left over, by start.
  std::vector<ByteRange> left;
  // For each item that fits nowhere: whether one of the pieces left holds
  // it at the piece's start, that is, without its alignment's padding.
  std::vector<bool> fits_unaligned;
};

// `offset` rounded up to a multiple of `align` (a power of two).
std::uint64_t AlignUp(std::uint64_t offset, std::uint64_t align);

// Places the items. `reachable(i, offset)` says whether every pointer of
// item i can hold the address of `offset` (a 16-bit pointer reaches only so
// far); it is asked only about items that move. `free` must not overlap the
// rooms or each other (the manifest's checks see to that).
PlacementResult PlaceStreams(const std::vector<PlacementItem>& items, std::vector<ByteRange> free,
                             bool reuseRooms,
                             const std::function<bool(std::size_t, std::uint64_t)>& reachable);

}  // namespace quorvane
