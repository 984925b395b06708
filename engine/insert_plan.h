// Planning an insert: which stream goes into a room of an image, and which
// of its bytes are written there. This is the one place that decides "does
// it fit?"; quorvane insert and build, the C call vokt_plan_insert, and
// through it the WebAssembly module and the web page, all ask here.
//
// The rule:
// - The mode: greedy packs the classic packer's bytes, smallest the shortest
//   stream the format allows, auto greedy when that fits the room and
//   smallest otherwise (the shorter stream is the better one to move, too).
// - A stream fits when the bytes a decoder reads of it ("needed": its
//   length, or one less when its last byte holds only the trailing bit that
//   no decoder reads) fit the room. That final byte is written when there is
//   room for it, and left out when only it does not fit.
// - Nothing past the room is written. Without a fill only the stream's bytes
//   change; with one the whole room does (the bytes after the stream get the
//   fill).
// - A greedy stream that does not fit comes with the smallest stream's
//   figures, so that a front can tell whether the smallest mode would fit.
//
// Everything here is facts, never messages: each front words them itself.
// The engine touches no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vokt/codec.hpp"

namespace vokt::engine {

enum class InsertMode : std::uint8_t { Greedy, Smallest, Auto };

// "greedy", "smallest", "auto".
const char* InsertModeName(InsertMode mode);
// The mode of that name; nullopt for any other text.
std::optional<InsertMode> InsertModeFromName(std::string_view name);

// One packed stream: its bytes, the bytes of it a decoder reads, its mode.
struct PackedStream {
  std::vector<std::uint8_t> stream;
  std::size_t needed = 0;
  vokt::PackMode mode = vokt::PackMode::Greedy;
};

// Packs the input in the mode into `out` (stream, needed and mode set), or
// returns the codec's failure. A front may take the stream from elsewhere
// (a cache), or throw its own error instead of returning one.
using Packer = std::function<vokt::Status(vokt::PackMode mode, PackedStream& out)>;

// What goes into the room for a stream of `stream_size` bytes of which a
// decoder reads `needed`.
struct RoomFit {
  bool fits = false;
  std::size_t stream_bytes = 0;  // the bytes of the stream written; 0 when it does not fit
  std::size_t span = 0;          // the bytes written from the room's start (the room with a fill)
  std::size_t after = 0;         // the bytes of the room after the stream
  std::size_t over = 0;          // needed - room when it does not fit, else 0
};
RoomFit FitInRoom(std::size_t room, std::size_t stream_size, std::size_t needed, bool filling);

// The stream the mode puts into a room of `room` bytes, packed through
// `pack` (once, or twice for auto when greedy does not fit). Ok, or the
// packer's failure.
vokt::Status ChooseStream(InsertMode mode, std::size_t room, const Packer& pack,
                          PackedStream& chosen);

struct InsertPlan {
  PackedStream chosen;
  RoomFit fit;
  // Set when a greedy stream does not fit: the smallest stream's figures.
  std::optional<std::size_t> smallest_needed;
  bool smallest_fits = false;
};

// The whole plan of putting the input into a room of `room` bytes: the
// stream, its fit, and when a greedy stream does not fit, the smallest
// stream's. Ok, or the packer's failure (the plan is then unset).
vokt::Status PlanInsert(InsertMode mode, std::size_t room, bool filling, const Packer& pack,
                        InsertPlan& plan);

// A Packer over a codec and the input, which both must outlive it.
Packer CodecPacker(vokt::Codec& codec, const std::uint8_t* plain, std::size_t plain_size);

}  // namespace vokt::engine
