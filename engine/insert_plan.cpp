// The insert fit rule (see insert_plan.h).
#include "engine/insert_plan.h"

#include <algorithm>

namespace vokt::engine {

// InsertModeFromName compares against these strings, so changing one here also changes what it
// accepts.
const char* InsertModeName(InsertMode mode) {
  switch (mode) {
    case InsertMode::Greedy:
      return "greedy";
    case InsertMode::Smallest:
      return "smallest";
    case InsertMode::Auto:
      return "auto";
  }
  return "greedy";
}

// Matches exactly, case included; a new mode must join this list or its name gives nullopt.
std::optional<InsertMode> InsertModeFromName(std::string_view name) {
  for (const InsertMode mode : {InsertMode::Greedy, InsertMode::Smallest, InsertMode::Auto}) {
    if (name == InsertModeName(mode)) return mode;
  }
  return std::nullopt;
}

// With room 10, a stream of 11 bytes needing 10 fits: stream_bytes is 10 and after 0. If it needed
// 12, over would be 2 and the other fields would stay zero.
RoomFit FitInRoom(std::size_t room, std::size_t stream_size, std::size_t needed, bool filling) {
  RoomFit fit;
  if (needed > room) {
    fit.over = needed - room;
    return fit;
  }
  fit.fits = true;
  // The final byte, which only holds the trailing bit, goes when it fits.
  fit.stream_bytes = std::min(stream_size, room);
  // Cannot wrap below zero, since stream_bytes is capped at room.
  fit.after = room - fit.stream_bytes;
  fit.span = filling ? room : fit.stream_bytes;
  return fit;
}

vokt::Status ChooseStream(InsertMode mode, std::size_t room, const Packer& pack,
                          PackedStream& chosen) {
  const vokt::PackMode first =
      mode == InsertMode::Smallest ? vokt::PackMode::Smallest : vokt::PackMode::Greedy;
  vokt::Status s = pack(first, chosen);
  if (s != vokt::Status::Ok) return s;
  // The second pack reuses chosen, so the greedy stream is given up even if the smallest does not
  // fit either.
  if (mode == InsertMode::Auto && chosen.needed > room) s = pack(vokt::PackMode::Smallest, chosen);
  return s;
}

vokt::Status PlanInsert(InsertMode mode, std::size_t room, bool filling, const Packer& pack,
                        InsertPlan& plan) {
  plan = InsertPlan{};
  vokt::Status s = ChooseStream(mode, room, pack, plan.chosen);
  if (s != vokt::Status::Ok) return s;
  plan.fit = FitInRoom(room, plan.chosen.stream.size(), plan.chosen.needed, filling);
  // Tests the mode of the stream, not the mode asked for: an auto plan that fell back already
  // holds the smallest stream and needs no third pack.
  if (!plan.fit.fits && plan.chosen.mode == vokt::PackMode::Greedy) {
    PackedStream smallest;
    s = pack(vokt::PackMode::Smallest, smallest);
    if (s != vokt::Status::Ok) return s;
    plan.smallest_needed = smallest.needed;
    plan.smallest_fits = smallest.needed <= room;
  }
  return vokt::Status::Ok;
}

Packer CodecPacker(vokt::Codec& codec, const std::uint8_t* plain, std::size_t plain_size) {
  return [&codec, plain, plain_size](vokt::PackMode mode, PackedStream& out) {
    out.stream.resize(vokt::PackBound(plain_size));
    const vokt::Result r =
        codec.Pack(plain, plain_size, out.stream.data(), out.stream.size(), mode);
    if (!r.ok()) {
      out.stream.clear();
      return r.status;
    }
    // Cut from the bound to the bytes written first, so that PackedSize measures the stream
    // without the unused tail.
    out.stream.resize(r.written);
    out.needed = vokt::PackedSize(out.stream.data(), out.stream.size()).consumed;
    out.mode = mode;
    return vokt::Status::Ok;
  };
}

}  // namespace vokt::engine
