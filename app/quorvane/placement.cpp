// Largest first, best fit: see placement.h. The free pieces are a plain
// list; a build has at most a few thousand streams, and each placement looks
// at every piece once.
#include "quorvane/placement.h"

#include <algorithm>
#include <cstdint>

#include "engine/insert_plan.h"

namespace quorvane {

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
    std::size_t best = free.size();
    for (std::size_t p = 0; p < free.size(); ++p) {
      if (free[p].size() < items[i].size || !reachable(i, free[p].start)) continue;
      if (best == free.size() || free[p].size() < free[best].size() ||
          (free[p].size() == free[best].size() && free[p].start < free[best].start)) {
        best = p;
      }
    }
    if (best == free.size()) continue;
    result.at[i] = free[best].start;
    free[best].start += items[i].size;
  }
  free.erase(
      std::remove_if(free.begin(), free.end(), [](const ByteRange& r) { return r.size() == 0; }),
      free.end());
  std::sort(free.begin(), free.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  result.left = std::move(free);
  return result;
}

}  // namespace quorvane
