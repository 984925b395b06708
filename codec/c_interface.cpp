// The C interface of vokt.h, a thin layer over the codec's own C++ front
// (codec/core.h).
//
// What this layer adds is what C callers need and C++ callers get from the
// type system: NULL pointers turned into a status, optional result pointers,
// an int for the status, and 0 in every result on failure.
//
// Nothing may cross into C as an exception. The front's calls are all
// noexcept (they turn a failed allocation into OutOfMemory themselves), and
// the static_asserts below keep them so: if one ever lost its noexcept, this
// file would stop compiling instead of letting an exception reach C code.
//
// The free functions of the front make a Codec for each call, so the plain
// calls keep no state and any number of threads may call them at once; a
// vokt_packer is a Codec that the caller keeps, and so its working memory.
#include "vokt.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "codec/core.h"

namespace {

using vokt::Result;
using vokt::Status;

// One number per status, on both sides.
static_assert(VOKT_OK == static_cast<int>(Status::Ok));
static_assert(VOKT_CUT_SHORT == static_cast<int>(Status::CutShort));
static_assert(VOKT_ENDLESS == static_cast<int>(Status::Endless));
static_assert(VOKT_DESTINATION_TOO_SMALL == static_cast<int>(Status::DestinationTooSmall));
static_assert(VOKT_EMPTY_INPUT == static_cast<int>(Status::EmptyInput));
static_assert(VOKT_INPUT_TOO_LARGE == static_cast<int>(Status::InputTooLarge));
static_assert(VOKT_STREAM_TOO_LONG == static_cast<int>(Status::StreamTooLong));
static_assert(VOKT_SOURCE_TOO_SHORT == static_cast<int>(Status::SourceTooShort));
static_assert(VOKT_OUT_OF_MEMORY == static_cast<int>(Status::OutOfMemory));
static_assert(VOKT_MAX_UNPACKED_SIZE == vokt::kMaxUnpackedSize);
static_assert(VOKT_MAX_PACKED_SIZE == vokt::kMaxPackedSize);
static_assert(VOKT_UNPACK_ROOM == vokt::kUnpackRoom);

static_assert(noexcept(vokt::core::Pack(nullptr, 0, nullptr, 0, vokt::PackMode::Greedy)));
static_assert(noexcept(vokt::core::Unpack(nullptr, 0, nullptr, 0)));
static_assert(noexcept(vokt::core::PackedSize(nullptr, 0)));
static_assert(noexcept(vokt::core::UnpackedSize(nullptr, 0)));
static_assert(noexcept(vokt::core::StatusText(Status::Ok)));
static_assert(noexcept(vokt::core::Codec()));
static_assert(noexcept(std::declval<vokt::core::Codec&>().Pack(nullptr, 0, nullptr, 0)));

static_assert(std::is_same_v<unsigned char, std::uint8_t>);

// The highest number the front uses; what lies between it and
// VOKT_NULL_ARGUMENT is no status.
constexpr int kLastFrontStatus = static_cast<int>(Status::OutOfMemory);

// A pointer to pass on for an empty buffer that the caller gave as NULL: the
// front then never sees a null pointer, and with a length of 0 never touches
// the byte.
unsigned char empty_buffer[1];

bool Missing(const void* p, std::size_t len) { return p == nullptr && len != 0; }

void Set(std::size_t* out, std::size_t value) {
  if (out != nullptr) *out = value;
}

int Finish(const Result& r, std::size_t* written, std::size_t* consumed) {
  Set(written, r.ok() ? r.written : 0);
  Set(consumed, r.ok() ? r.consumed : 0);
  return static_cast<int>(r.status);
}

// vokt_pack and vokt_packer_pack after their own checks.
int PackWith(vokt::core::Codec& codec, const unsigned char* src, size_t src_len, unsigned char* dst,
             size_t dst_cap, int smallest, size_t* written) {
  Set(written, 0);
  if (Missing(src, src_len) || Missing(dst, dst_cap)) return VOKT_NULL_ARGUMENT;
  const vokt::PackMode mode = smallest != 0 ? vokt::PackMode::Smallest : vokt::PackMode::Greedy;
  const Result r = codec.Pack(src != nullptr ? src : empty_buffer, src_len,
                              dst != nullptr ? dst : empty_buffer, dst_cap, mode);
  return Finish(r, written, nullptr);
}

}  // namespace

struct vokt_packer {
  vokt::core::Codec codec;
};

extern "C" {

size_t vokt_pack_bound(size_t n) { return n > vokt::kMaxUnpackedSize ? 0 : vokt::PackBound(n); }

int vokt_pack(const unsigned char* src, size_t src_len, unsigned char* dst, size_t dst_cap,
              int smallest, size_t* written) {
  vokt::core::Codec codec;
  return PackWith(codec, src, src_len, dst, dst_cap, smallest, written);
}

vokt_packer* vokt_packer_new(void) { return new (std::nothrow) vokt_packer; }

int vokt_packer_pack(vokt_packer* packer, const unsigned char* src, size_t src_len,
                     unsigned char* dst, size_t dst_cap, int smallest, size_t* written) {
  if (packer == nullptr) {
    Set(written, 0);
    return VOKT_NULL_ARGUMENT;
  }
  return PackWith(packer->codec, src, src_len, dst, dst_cap, smallest, written);
}

void vokt_packer_free(vokt_packer* packer) { delete packer; }

int vokt_unpack(const unsigned char* src, size_t src_len, unsigned char* dst, size_t dst_cap,
                size_t* written, size_t* consumed) {
  Set(written, 0);
  Set(consumed, 0);
  if (Missing(src, src_len) || Missing(dst, dst_cap)) return VOKT_NULL_ARGUMENT;
  const Result r = vokt::core::Unpack(src != nullptr ? src : empty_buffer, src_len,
                                      dst != nullptr ? dst : empty_buffer, dst_cap);
  return Finish(r, written, consumed);
}

int vokt_packed_size(const unsigned char* src, size_t src_len, size_t* consumed) {
  Set(consumed, 0);
  if (Missing(src, src_len)) return VOKT_NULL_ARGUMENT;
  const Result r = vokt::core::PackedSize(src != nullptr ? src : empty_buffer, src_len);
  return Finish(r, nullptr, consumed);
}

int vokt_unpacked_size(const unsigned char* src, size_t src_len, size_t* size) {
  Set(size, 0);
  if (Missing(src, src_len)) return VOKT_NULL_ARGUMENT;
  const Result r = vokt::core::UnpackedSize(src != nullptr ? src : empty_buffer, src_len);
  return Finish(r, size, nullptr);
}

const char* vokt_status_text(int status) {
  if (status >= 0 && status <= kLastFrontStatus) {
    return vokt::core::StatusText(static_cast<Status>(status));
  }
  switch (status) {
    case VOKT_NULL_ARGUMENT:
      return "a null pointer was given for bytes that are needed";
    case VOKT_BROKEN_RULE:
      return "the bytes decode, but break the format's rules (a match from bytes not yet "
             "written, or literals past the literal area): no packer made them";
    case VOKT_SIZE_MISMATCH:
      return "the stream decodes to another size than its header says";
    case VOKT_SCAN_FINISHED:
      return "the scan is finished: no more bytes can be fed";
    case VOKT_NOT_A_PATCH:
      return "not a patch: it starts with neither \"PATCH\" nor \"BPS1\"";
    case VOKT_PATCH_TRUNCATED:
      return "the patch is cut short";
    case VOKT_PATCH_MALFORMED:
      return "the patch breaks its format";
    case VOKT_PATCH_CHECKSUM:
      return "the patch is damaged: its CRC-32 does not match its bytes";
    case VOKT_WRONG_SOURCE:
      return "the original is not the one the patch was made for";
    case VOKT_TARGET_CHECKSUM:
      return "the result does not have the CRC-32 the patch declares";
    case VOKT_TARGET_TOO_LARGE:
      return "the result would be larger than allowed";
    case VOKT_OUT_OF_REACH:
      return "IPS cannot reach the change (it lies past 0x100FFFD)";
    case VOKT_BAD_ARGUMENT:
      return "an argument the call cannot take";
    default:
      return "not a vokt status";
  }
}

const char* vokt_version(void) { return VOKT_VERSION_STRING; }

}  // extern "C"
