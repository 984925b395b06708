// vokt_insert.h over the engine's insert plan (insert_plan.h): the C types
// in and out, and nothing of the rule itself.
#include "vokt_insert.h"

#include <cstring>
#include <new>

#include "engine/insert_plan.h"

namespace {
using vokt::engine::InsertMode;

// The number passes through unchanged, so the values of vokt::Status must agree with the VOKT_
// codes a C caller compares against.
int Status(vokt::Status s) { return static_cast<int>(s); }

size_t Flag(bool b) { return b ? 1 : 0; }
}  // namespace

extern "C" {

int vokt_plan_insert(const unsigned char* plain, size_t plain_len, int mode, size_t room,
                     int filling, unsigned char* stream, size_t stream_cap,
                     vokt_insert_plan* plan) {
  if (plan == nullptr) return VOKT_NULL_ARGUMENT;
  // Cleared ahead of the remaining checks, so every later return except VOKT_OK leaves the plan
  // all zero.
  std::memset(plan, 0, sizeof *plan);
  if ((plain == nullptr && plain_len != 0) || (stream == nullptr && stream_cap != 0)) {
    return VOKT_NULL_ARGUMENT;
  }
  // Guards the cast to InsertMode below, which does no checking of its own.
  if (mode < VOKT_INSERT_GREEDY || mode > VOKT_INSERT_AUTO) return VOKT_BAD_ARGUMENT;
  // Stands in for a null plain of length 0, so the packer still gets a valid pointer.
  static const unsigned char nothing[1] = {0};
  try {
    vokt::Codec codec;
    vokt::engine::InsertPlan p;
    const vokt::Status s = vokt::engine::PlanInsert(
        static_cast<InsertMode>(mode), room, filling != 0,
        vokt::engine::CodecPacker(codec, plain != nullptr ? plain : nothing, plain_len), p);
    if (s != vokt::Status::Ok) return Status(s);
    // Tested before the copy: a short buffer stays untouched, and the size required is not
    // reported.
    if (p.chosen.stream.size() > stream_cap) return VOKT_DESTINATION_TOO_SMALL;
    std::memcpy(stream, p.chosen.stream.data(), p.chosen.stream.size());
    // Reports the mode of the chosen stream, so a VOKT_INSERT_AUTO request comes back as greedy or
    // smallest.
    plan->mode =
        p.chosen.mode == vokt::PackMode::Smallest ? VOKT_INSERT_SMALLEST : VOKT_INSERT_GREEDY;
    plan->stream_size = p.chosen.stream.size();
    plan->needed = p.chosen.needed;
    plan->fits = Flag(p.fit.fits);
    plan->stream_bytes = p.fit.stream_bytes;
    plan->span = p.fit.span;
    plan->after = p.fit.after;
    plan->over = p.fit.over;
    plan->smallest_known = Flag(p.smallest_needed.has_value());
    // A 0 here means unknown when smallest_known is 0.
    plan->smallest_needed = p.smallest_needed.value_or(0);
    plan->smallest_fits = Flag(p.smallest_fits);
    return VOKT_OK;
  } catch (const std::bad_alloc&) {
    return VOKT_OUT_OF_MEMORY;
  }
}

const char* vokt_insert_mode_name(int mode) {
  if (mode < VOKT_INSERT_GREEDY || mode > VOKT_INSERT_AUTO) return nullptr;
  return vokt::engine::InsertModeName(static_cast<InsertMode>(mode));
}

}  // extern "C"
