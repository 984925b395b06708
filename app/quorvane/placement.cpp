// Largest first, best fit: see placement.h. The free pieces are a plain
// list; a build has at most a few thousand streams, and each placement looks
// at every piece once.
#include "quorvane/placement.h"

#include <algorithm>
#include <cstdint>

#include "engine/insert_plan.h"

namespace quorvane {

std::uint64_t AlignUp(std::uint64_t offset, std::uint64_t align) {
  return align <= 1 ? offset : (offset + align - 1) & ~(align - 1);
}

PlacementResult PlaceStreams(const std::vector<PlacementItem>& items, std::vector<ByteRange> free,
                             bool reuseRooms,
                             const std::function<bool(std::size_t, std::uint64_t)>& reachable) {
  PlacementResult result;
  result.at.resize(items.size());
  std::vector<std::size_t> moving;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A stream that fits its own room stays there (the insert fit rule).
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(items[i].room, SIZE_MAX));
    if (vokt::engine::FitInRoom(room, items[i].size, items[i].needed, false).fits) {
      result.at[i] = items[i].offset;
    } else {
      moving.push_back(i);
      if (reuseRooms) free.push_back({items[i].offset, items[i].offset + items[i].room});
    }
  }
  // Largest first; among equals, in the manifest's order.
  std::stable_sort(moving.begin(), moving.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].size > items[b].size; });
  for (const std::size_t i : moving) {
    const std::uint64_t size = items[i].size;
    std::size_t best = free.size();
    for (std::size_t p = 0; p < free.size(); ++p) {
      const std::uint64_t at = AlignUp(free[p].start, items[i].align);
      if (at >= free[p].end || free[p].end - at < size || !reachable(i, at)) continue;
      if (best == free.size() || free[p].size() < free[best].size() ||
          (free[p].size() == free[best].size() && free[p].start < free[best].start)) {
        best = p;
      }
    }
    if (best == free.size()) continue;
    const std::uint64_t at = AlignUp(free[best].start, items[i].align);
    result.at[i] = at;
    // The padding before the stream stays free, as a piece of its own.
    const ByteRange padding{free[best].start, at};
    free[best].start = at + size;
    if (padding.size() != 0) free.push_back(padding);
  }
  free.erase(
      std::remove_if(free.begin(), free.end(), [](const ByteRange& r) { return r.size() == 0; }),
      free.end());
  std::sort(free.begin(), free.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  result.fits_unaligned.resize(items.size(), false);
  for (const std::size_t i : moving) {
    if (result.at[i]) continue;
    for (const ByteRange& piece : free) {
      if (piece.size() >= items[i].size && reachable(i, piece.start)) {
        result.fits_unaligned[i] = true;
        break;
      }
    }
  }
  result.left = std::move(free);
  return result;
}

}  // namespace quorvane
