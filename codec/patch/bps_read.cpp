// BPS, reading: the header, the actions, the footer.
//
// One walker serves Apply and Describe: it reads each action and checks it
// before anyone acts on it, so that no action can reach outside the source,
// the patch or the target's declared size, and a number can neither run past
// the actions nor overflow 64 bits (a code of more than ten bytes does).
// Apply then copies; TargetCopy may read bytes it has just written (a run of
// a short period), which CopyForward does in doubling steps. After the
// checks that need no work (the patch's own CRC-32, the source's size and
// CRC-32, the size limit) each action appends to the target, which grows as
// they write it. Describing walks the actions without keeping them.
#include <cstring>

#include "codec/byte_ops.h"
#include "codec/patch/formats.h"

namespace vokt::patch_core::detail {
namespace {

constexpr std::size_t kFooter = 12;

std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Reads patch[at, end) as the actions' area.
class Cursor {
 public:
  Cursor(View patch, std::size_t at, std::size_t end) : patch_(patch), at_(at), end_(end) {}

  std::uint64_t Number(const char* what) {
    std::uint64_t value = 0;
    std::uint64_t shift = 1;
    const std::size_t start = at_;
    for (;;) {
      if (at_ == end_) {
        Fail(ErrorKind::Truncated, std::string("the patch ends inside ") + what + " at byte " +
                                       Hex(start) + ", before its 12-byte footer");
      }
      const std::uint8_t x = patch_[at_++];
      const std::uint64_t bits = x & 0x7F;
      if (bits != 0 && bits > (UINT64_MAX - value) / shift) TooBig(what, start);
      value += bits * shift;
      if (x & 0x80) return value;
      if (shift > (UINT64_MAX >> 7)) TooBig(what, start);
      shift <<= 7;
      if (value > UINT64_MAX - shift) TooBig(what, start);
      value += shift;
    }
  }
  std::size_t at() const { return at_; }
  std::size_t left() const { return end_ - at_; }
  void Skip(std::size_t count) { at_ += count; }

 private:
  [[noreturn]] static void TooBig(const char* what, std::size_t start) {
    Fail(ErrorKind::Malformed,
         std::string(what) + " at byte " + Hex(start) + " is a number too large for 64 bits");
  }
  View patch_;
  std::size_t at_, end_;
};

struct Header {
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  View metadata;
  std::size_t actions_at = 0;
  std::size_t actions_end = 0;
  std::uint32_t source_crc = 0, target_crc = 0, patch_crc = 0;
};

Header ReadHeader(View patch) {
  if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
    Fail(ErrorKind::NotAPatch, "this is not a BPS patch: it does not start with \"BPS1\"");
  }
  if (patch.size() < 4 + 3 + kFooter) {
    Fail(ErrorKind::Truncated, "the patch is cut short: " + std::to_string(patch.size()) +
                                   " bytes cannot hold the sizes and the 12-byte footer");
  }
  Header h;
  h.actions_end = patch.size() - kFooter;
  Cursor cursor(patch, 4, h.actions_end);
  h.source_size = cursor.Number("the source size");
  h.target_size = cursor.Number("the target size");
  const std::uint64_t metadata_size = cursor.Number("the metadata size");
  if (metadata_size > cursor.left()) {
    Fail(ErrorKind::Truncated, "the patch declares " + std::to_string(metadata_size) +
                                   " bytes of metadata but has only " +
                                   std::to_string(cursor.left()) + " before its footer");
  }
  h.metadata = patch.subspan(cursor.at(), static_cast<std::size_t>(metadata_size));
  cursor.Skip(static_cast<std::size_t>(metadata_size));
  h.actions_at = cursor.at();
  const std::uint8_t* footer = patch.data() + h.actions_end;
  h.source_crc = Load32(footer);
  h.target_crc = Load32(footer + 4);
  h.patch_crc = Load32(footer + 8);
  return h;
}

[[noreturn]] void FailAction(const BpsStep& step, const char* where) {
  Fail(ErrorKind::Malformed, std::string("the ") + BpsActionName(step.action) + " of " +
                                 std::to_string(step.length) + " bytes at target offset " +
                                 Hex(step.target_offset) + " reaches past " + where);
}

// Calls on_step for every action, each checked against the sizes; then
// checks that the actions made exactly the target size.
template <class OnStep>
void WalkActions(View patch, const Header& h, OnStep on_step) {
  Cursor cursor(patch, h.actions_at, h.actions_end);
  std::uint64_t out = 0, source_rel = 0, target_rel = 0;
  while (cursor.left() > 0) {
    BpsStep step;
    const std::uint64_t d = cursor.Number("an action");
    step.action = static_cast<BpsAction>(d & 3);
    step.length = (d >> 2) + 1;
    step.target_offset = out;
    if (step.length > h.target_size - out) FailAction(step, "the target's declared size");
    switch (step.action) {
      case BpsAction::SourceRead:
        if (out > h.source_size || step.length > h.source_size - out) {
          FailAction(step, "the end of the source");
        }
        step.from = out;
        break;
      case BpsAction::TargetRead:
        if (step.length > cursor.left()) FailAction(step, "the end of the patch's actions");
        step.from = cursor.at();
        cursor.Skip(static_cast<std::size_t>(step.length));
        break;
      case BpsAction::SourceCopy:
      case BpsAction::TargetCopy: {
        const bool from_source = step.action == BpsAction::SourceCopy;
        const std::uint64_t e = cursor.Number("a copy's offset");
        const std::uint64_t delta = e >> 1;
        std::uint64_t& rel = from_source ? source_rel : target_rel;
        // The source may be read up to its end; the target only where it is
        // already written (the copy itself may then run on into its own bytes).
        const std::uint64_t limit = from_source ? h.source_size : out;
        if (e & 1) {
          if (delta > rel) FailAction(step, "the start of the data it copies");
          rel -= delta;
        } else {
          if (delta > limit - rel)
            FailAction(step, from_source ? "the end of the source" : "the target written so far");
          rel += delta;
        }
        if (from_source ? step.length > limit - rel : rel >= limit) {
          FailAction(step, from_source ? "the end of the source" : "the target written so far");
        }
        step.from = rel;
        rel += step.length;
        break;
      }
    }
    on_step(step);
    out += step.length;
  }
  if (out != h.target_size) {
    Fail(ErrorKind::Malformed, "the actions make " + std::to_string(out) +
                                   " bytes, but the patch declares a target of " +
                                   std::to_string(h.target_size));
  }
}

bool PatchCrcMatches(View patch, const Header& h) {
  return Crc32(patch.first(patch.size() - 4)) == h.patch_crc;
}

}  // namespace

Bytes ApplyBps(View source, View patch, const ApplyOptions& options, ApplyNotes*) {
  const Header h = ReadHeader(patch);
  if (!PatchCrcMatches(patch, h)) {
    Fail(ErrorKind::PatchChecksum, "the patch is damaged or cut short: its bytes have the CRC-32 " +
                                       Hex(Crc32(patch.first(patch.size() - 4)), 8) +
                                       ", its footer says " + Hex(h.patch_crc, 8));
  }
  if (source.size() != h.source_size) {
    Fail(ErrorKind::WrongSource,
         "the original does not match the patch: it is " + std::to_string(source.size()) +
             " bytes long, the patch needs " + std::to_string(h.source_size));
  }
  const std::uint32_t source_crc = Crc32(source);
  if (source_crc != h.source_crc) {
    Fail(ErrorKind::WrongSource, "the original does not match the patch: its CRC-32 is " +
                                     Hex(source_crc, 8) + ", the patch needs " +
                                     Hex(h.source_crc, 8));
  }
  if (h.target_size > options.max_target_size || h.target_size > SIZE_MAX) {
    Fail(ErrorKind::TooLarge, "the patch makes an image of " + std::to_string(h.target_size) +
                                  " bytes, more than the limit of " +
                                  std::to_string(options.max_target_size));
  }
  // Reserved at the declared size only once a walk of the actions alone
  // (a pass over the patch, not the target) has found that they make
  // exactly that many bytes: a patch that declares more than its actions
  // make is refused before it takes any memory, and a good one is written
  // without the copies of a growing buffer.
  WalkActions(patch, h, [](const BpsStep&) {});
  Bytes target;
  target.reserve(static_cast<std::size_t>(h.target_size));
  WalkActions(patch, h, [&](const BpsStep& step) {
    const auto from = static_cast<std::ptrdiff_t>(step.from);
    const auto length = static_cast<std::ptrdiff_t>(step.length);
    switch (step.action) {
      case BpsAction::SourceRead:
      case BpsAction::SourceCopy:
        target.insert(target.end(), source.begin() + from, source.begin() + from + length);
        break;
      case BpsAction::TargetRead:
        target.insert(target.end(), patch.begin() + from, patch.begin() + from + length);
        break;
      case BpsAction::TargetCopy: {
        const std::size_t to = target.size();
        target.resize(to + static_cast<std::size_t>(length));
        CopyForward(target.data(), static_cast<std::size_t>(from), to,
                    static_cast<std::size_t>(length));
        break;
      }
    }
  });
  const std::uint32_t target_crc = Crc32(target);
  if (target_crc != h.target_crc) {
    Fail(ErrorKind::TargetChecksum, "the patched image has the CRC-32 " + Hex(target_crc, 8) +
                                        ", the patch says it should be " + Hex(h.target_crc, 8) +
                                        ": the patch is faulty");
  }
  return target;
}

Description DescribeBps(View patch, PatchVisitor* visitor) {
  const Header h = ReadHeader(patch);
  Description d;
  d.format = Format::BPS;
  d.patch_size = patch.size();
  d.source_size = h.source_size;
  d.target_size = h.target_size;
  d.metadata.assign(h.metadata.begin(), h.metadata.end());
  d.metadata_at = h.actions_at - h.metadata.size();
  d.source_crc = h.source_crc;
  d.target_crc = h.target_crc;
  d.patch_crc = h.patch_crc;
  d.patch_crc_matches = PatchCrcMatches(patch, h);
  WalkActions(patch, h, [&](const BpsStep& step) {
    ++d.entries;
    ++d.actions[static_cast<int>(step.action)];
    if (visitor != nullptr) visitor->Step(step);
    d.bytes_by_action[static_cast<int>(step.action)] += step.length;
  });
  return d;
}

}  // namespace vokt::patch_core::detail
