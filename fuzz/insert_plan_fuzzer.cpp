// The insert plan (vokt_insert.h) on any bytes, mode and room, held against
// what the plain C calls say of the same bytes:
//
//   * the plan's stream is vokt_pack's stream of the mode it names, and
//     auto names smallest exactly when the greedy stream does not fit;
//   * it fits exactly when the bytes a decoder reads of it fit the room;
//     then the bytes written are the stream, less its final byte only when
//     that byte alone does not fit, and the span is those or (filling) the
//     whole room; when it does not fit, over is by how much;
//   * a greedy stream that does not fit comes with the smallest stream's
//     figures, and no other plan does;
//   * the room as planned, its other bytes anything, decodes to the input;
//   * a failure is vokt_pack's own, with a plan of zeros.
//
// Input: byte 0 picks the mode (value % 3) and filling (bit 7); bytes 1-2
// the room (little-endian, up to 65535); the rest are the bytes to insert.
// Inputs over 256 bytes are planned greedy only: the smallest mode's parse
// would take most of the run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "vokt.h"
#include "vokt_insert.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSmallestLimit = 256;

struct Packed {
  int status;
  Bytes stream;
  std::size_t needed;
};

Packed PackIn(const Bytes& plain, int smallest) {
  Packed p{0, Bytes(vokt_pack_bound(plain.size()) + 1), 0};
  std::size_t written = 0;
  p.status =
      vokt_pack(plain.data(), plain.size(), p.stream.data(), p.stream.size(), smallest, &written);
  p.stream.resize(written);
  if (p.status == VOKT_OK) {
    FUZZ_CHECK(vokt_packed_size(p.stream.data(), p.stream.size(), &p.needed) == VOKT_OK,
               "a packed stream does not decode");
  }
  return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  int mode = data[0] % 3;
  const int filling = data[0] >> 7;
  const std::size_t room = std::size_t{data[1]} | std::size_t{data[2]} << 8;
  const Bytes plain(data + 3, data + size);
  if (plain.size() > kSmallestLimit) mode = VOKT_INSERT_GREEDY;

  Bytes stream(vokt_pack_bound(plain.size()) + 1);
  vokt_insert_plan plan;
  const int status = vokt_plan_insert(plain.data(), plain.size(), mode, room, filling,
                                      stream.data(), stream.size(), &plan);
  const Packed first = PackIn(plain, mode == VOKT_INSERT_SMALLEST);
  FUZZ_CHECK(status == first.status, "plan status %d, pack status %d", status, first.status);
  if (status != VOKT_OK) {
    const vokt_insert_plan zero{};
    FUZZ_CHECK(std::memcmp(&plan, &zero, sizeof plan) == 0, "a failed plan is not all zeros");
    return 0;
  }
  const bool autoSmallest = mode == VOKT_INSERT_AUTO && first.needed > room;
  const Packed chosen = autoSmallest ? PackIn(plain, 1) : first;
  FUZZ_CHECK(chosen.status == VOKT_OK, "the smallest mode fails where greedy packs");
  const std::size_t chosenMode =
      mode == VOKT_INSERT_SMALLEST || autoSmallest ? VOKT_INSERT_SMALLEST : VOKT_INSERT_GREEDY;
  FUZZ_CHECK(plan.mode == chosenMode, "mode %zu, expected %zu", plan.mode, chosenMode);
  stream.resize(plan.stream_size);
  FUZZ_CHECK(stream == chosen.stream, "the plan's stream is not vokt_pack's");
  FUZZ_CHECK(plan.needed == chosen.needed, "needed %zu, decoding reads %zu", plan.needed,
             chosen.needed);
  FUZZ_CHECK(plan.needed == plan.stream_size || plan.needed + 1 == plan.stream_size,
             "a decoder reads %zu of %zu bytes", plan.needed, plan.stream_size);

  const bool fits = plan.needed <= room;
  FUZZ_CHECK(plan.fits == (fits ? 1u : 0u), "fits %zu for %zu in %zu", plan.fits, plan.needed,
             room);
  if (fits) {
    FUZZ_CHECK(plan.stream_bytes == (plan.stream_size <= room ? plan.stream_size : plan.needed),
               "%zu of the stream's %zu bytes written into %zu", plan.stream_bytes,
               plan.stream_size, room);
    FUZZ_CHECK(plan.after == room - plan.stream_bytes && plan.over == 0, "after or over wrong");
    FUZZ_CHECK(plan.span == (filling ? room : plan.stream_bytes), "span %zu", plan.span);
    // Whatever the rest of the room holds, it decodes to the input.
    for (const int rest : {0x00, 0xFF}) {
      Bytes roomBytes(room, static_cast<std::uint8_t>(rest));
      std::memcpy(roomBytes.data(), stream.data(), plan.stream_bytes);
      Bytes out(VOKT_MAX_UNPACKED_SIZE + 1);
      std::size_t written = 0, consumed = 0;
      FUZZ_CHECK(vokt_unpack(roomBytes.data(), roomBytes.size(), out.data(), out.size(), &written,
                             &consumed) == VOKT_OK,
                 "the planned room does not decode");
      out.resize(written);
      FUZZ_CHECK(out == plain, "the planned room decodes to other bytes");
    }
  } else {
    FUZZ_CHECK(plan.stream_bytes == 0 && plan.span == 0 && plan.after == 0,
               "a stream that does not fit is given room");
    FUZZ_CHECK(plan.over == plan.needed - room, "over %zu", plan.over);
  }
  const bool tellSmallest = !fits && plan.mode == VOKT_INSERT_GREEDY;
  FUZZ_CHECK(plan.smallest_known == (tellSmallest ? 1u : 0u), "smallest_known %zu",
             plan.smallest_known);
  if (tellSmallest && plain.size() <= kSmallestLimit) {
    const Packed smallest = PackIn(plain, 1);
    FUZZ_CHECK(plan.smallest_needed == smallest.needed &&
                   plan.smallest_fits == (smallest.needed <= room ? 1u : 0u),
               "the smallest figures differ");
  } else if (!tellSmallest) {
    FUZZ_CHECK(plan.smallest_needed == 0 && plan.smallest_fits == 0, "smallest figures unasked");
  }
  return 0;
}
