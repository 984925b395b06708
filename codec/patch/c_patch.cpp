// vokt_patch.h: the patch library's C calls, over the patch library (codec/patch/patch_core.h).
//
// The library's Error becomes a status and its sentence; std::bad_alloc
// becomes VOKT_OUT_OF_MEMORY. Nothing else leaves as an exception.
#include "vokt_patch.h"

#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "codec/patch/patch_core.h"

namespace {
namespace vp = vokt::patch_core;
using Bytes = std::vector<std::uint8_t>;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new ErrorKind here; the return after it covers a value outside the enumeration.
int StatusOf(vp::ErrorKind kind) {
  switch (kind) {
    case vp::ErrorKind::NotAPatch:
      return VOKT_NOT_A_PATCH;
    case vp::ErrorKind::Truncated:
      return VOKT_PATCH_TRUNCATED;
    case vp::ErrorKind::Malformed:
      return VOKT_PATCH_MALFORMED;
    case vp::ErrorKind::PatchChecksum:
      return VOKT_PATCH_CHECKSUM;
    case vp::ErrorKind::WrongSource:
      return VOKT_WRONG_SOURCE;
    case vp::ErrorKind::TargetChecksum:
      return VOKT_TARGET_CHECKSUM;
    case vp::ErrorKind::TooLarge:
      return VOKT_TARGET_TOO_LARGE;
    case vp::ErrorKind::OutOfReach:
      return VOKT_OUT_OF_REACH;
    case vp::ErrorKind::BadArgument:
      return VOKT_BAD_ARGUMENT;
  }
  return VOKT_BAD_ARGUMENT;
}

// A null message means the caller wants no sentence. strncpy adds no terminator when the text
// fills its count, so the last byte is set by hand and a longer sentence is cut. Shorter ones are
// padded with zeros, which wipes what an earlier call left.
void Say(vokt_message* message, const char* text) {
  if (message == nullptr) return;
  std::strncpy(message->text, text, VOKT_MESSAGE_SIZE - 1);
  message->text[VOKT_MESSAGE_SIZE - 1] = '\0';
}

std::span<const std::uint8_t> Span(const unsigned char* p, std::size_t n) {
  return p == nullptr ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(p, n);
}

// Runs the call, turning what it throws into a status and a sentence.
template <class Work>
int Guard(vokt_message* message, Work work) {
  // Cleared first, so that after VOKT_OK the message is empty rather than a sentence from an
  // earlier call.
  Say(message, "");
  try {
    work();
    return VOKT_OK;
  } catch (const vp::Error& e) {
    Say(message, e.what());
    return StatusOf(e.kind());
  } catch (const std::bad_alloc&) {
    // The sentence goes into the caller's own buffer, so reporting the lack of memory allocates
    // nothing here.
    Say(message, vokt_status_text(VOKT_OUT_OF_MEMORY));
    return VOKT_OUT_OF_MEMORY;
  }
}

// Moves the vector to the heap, so the bytes are not copied again. data points into that vector
// and stays valid until vokt_bytes_free deletes the owner; an empty result has an owner too and
// must also be freed.
void Hand(Bytes&& bytes, vokt_bytes* out) {
  auto* owner = new Bytes(std::move(bytes));
  out->data = owner->data();
  out->size = owner->size();
  out->owner = owner;
}

// A null pointer with length 0 is accepted as an empty input; only null with a nonzero length is
// refused.
bool Missing(const void* p, std::size_t n) { return p == nullptr && n != 0; }
}  // namespace

extern "C" {

// Clearing the struct after the delete makes a second call on it harmless, since deleting a null
// owner does nothing. A copy of the struct is not cleared and must not be freed as well.
void vokt_bytes_free(vokt_bytes* bytes) {
  if (bytes == nullptr) return;
  delete static_cast<Bytes*>(bytes->owner);
  *bytes = vokt_bytes{nullptr, 0, nullptr};
}

int vokt_patch_create(const unsigned char* source, size_t source_len, const unsigned char* target,
                      size_t target_len, int format, const char* metadata, size_t metadata_len,
                      vokt_bytes* patch, vokt_message* message) {
  // Emptied before any check, so a failed call leaves something vokt_bytes_free accepts. Old
  // contents are overwritten, not freed: the caller frees an earlier result first.
  if (patch != nullptr) *patch = vokt_bytes{nullptr, 0, nullptr};
  if (patch == nullptr || Missing(source, source_len) || Missing(target, target_len) ||
      Missing(metadata, metadata_len)) {
    Say(message, vokt_status_text(VOKT_NULL_ARGUMENT));
    return VOKT_NULL_ARGUMENT;
  }
  // Needed because the choice below takes everything that is not IPS for BPS.
  if (format != VOKT_IPS && format != VOKT_BPS) {
    Say(message, "the format is neither IPS nor BPS");
    return VOKT_BAD_ARGUMENT;
  }
  return Guard(message, [&] {
    vp::CreateOptions options;
    options.format = format == VOKT_IPS ? vp::Format::IPS : vp::Format::BPS;
    if (metadata_len != 0) options.metadata.assign(metadata, metadata_len);
    Hand(vp::Create(Span(source, source_len), Span(target, target_len), options), patch);
  });
}

int vokt_patch_apply(const unsigned char* source, size_t source_len, const unsigned char* patch,
                     size_t patch_len, uint64_t max_target_size, vokt_bytes* target,
                     uint64_t* zeros_added, vokt_message* message) {
  if (target != nullptr) *target = vokt_bytes{nullptr, 0, nullptr};
  if (zeros_added != nullptr) *zeros_added = 0;
  if (target == nullptr || Missing(source, source_len) || Missing(patch, patch_len)) {
    Say(message, vokt_status_text(VOKT_NULL_ARGUMENT));
    return VOKT_NULL_ARGUMENT;
  }
  return Guard(message, [&] {
    vp::ApplyOptions options;
    // 0 keeps the library's default limit; it does not mean a limit of zero bytes.
    if (max_target_size != 0) options.max_target_size = max_target_size;
    vp::ApplyNotes notes;
    Hand(vp::Apply(Span(source, source_len), Span(patch, patch_len), options, &notes), target);
    // Reached only when Apply and Hand succeeded; after a failure the count stays 0.
    if (zeros_added != nullptr) *zeros_added = notes.zeros_added;
  });
}

int vokt_patch_describe(const unsigned char* patch, size_t patch_len, vokt_patch_info* info,
                        vokt_patch_visit visit, void* context, vokt_message* message) {
  if (info == nullptr || Missing(patch, patch_len)) {
    Say(message, vokt_status_text(VOKT_NULL_ARGUMENT));
    return VOKT_NULL_ARGUMENT;
  }
  *info = vokt_patch_info{};
  // Turns the library's C++ callbacks into calls of the C function. Each entry lives on the stack,
  // so visit must copy what it wants to keep.
  struct Teller : vp::PatchVisitor {
    vokt_patch_visit visit;
    void* context;
    void Record(const vp::IpsRecord& r) override {
      const vokt_patch_entry e{r.run ? 1 : 0, r.offset, r.length, r.run ? r.run_value : 0u};
      visit(context, &e);
    }
    void Step(const vp::BpsStep& s) override {
      // For BPS the last field is an offset whose base depends on the action: into the source for
      // SourceRead and SourceCopy, the patch for TargetRead, the target for TargetCopy.
      const vokt_patch_entry e{static_cast<int>(s.action), s.target_offset, s.length, s.from};
      visit(context, &e);
    }
  };
  // Teller calls visit without checking it, so a null visit needs this visitor, which overrides
  // nothing.
  struct Nothing : vp::PatchVisitor {};
  Teller teller;
  teller.visit = visit;
  teller.context = context;
  Nothing nothing;
  return Guard(message, [&] {
    const std::span<const std::uint8_t> bytes = Span(patch, patch_len);
    // Entries are reported during the walk, so visit may already have seen some when a later
    // action fails and the call returns an error.
    const vp::Description d =
        visit != nullptr ? vp::Describe(bytes, teller) : vp::Describe(bytes, nothing);
    // Filled apart and copied last, so a failure leaves info all zero, not half filled.
    vokt_patch_info i{};
    i.format = d.format == vp::Format::IPS ? VOKT_IPS : VOKT_BPS;
    i.patch_size = d.patch_size;
    i.entries = d.entries;
    i.reach = d.reach;
    // The flag tells a truncation to 0 bytes (1 and 0) from no truncation (0 and 0).
    i.has_truncation = d.truncate_to ? 1 : 0;
    i.truncate_to = d.truncate_to ? *d.truncate_to : 0;
    i.source_size = d.source_size;
    i.target_size = d.target_size;
    i.source_crc = d.source_crc;
    i.target_crc = d.target_crc;
    i.patch_crc = d.patch_crc;
    // For BPS, a wrong patch CRC-32 is only reported here, while applying the same patch fails
    // with VOKT_PATCH_CHECKSUM.
    i.patch_crc_matches = d.patch_crc_matches ? 1 : 0;
    i.metadata_at = d.metadata_at;
    // Only the metadata's place and size are given; the caller reads the text from its own patch
    // bytes.
    i.metadata_size = d.metadata.size();
    // A BPS action is the low two bits of its number, hence four slots, indexed by the same value
    // visit receives as the entry's kind.
    for (int a = 0; a < 4; ++a) {
      i.actions[a] = d.actions[a];
      i.action_bytes[a] = d.bytes_by_action[a];
    }
    *info = i;
  });
}

// Null counts as no bytes whatever len says, and gives 0, the CRC-32 of empty input. Crc32 is
// noexcept, so no Guard is needed.
uint32_t vokt_crc32(const unsigned char* bytes, size_t len) {
  return vp::Crc32(Span(bytes, bytes == nullptr ? 0 : len));
}

}  // extern "C"
