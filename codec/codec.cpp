// The library front: argument checks, the status of each call, and the
// buffers the format's own codec object expects, around TCompressor.
#include "codec/core.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codec/invariant.h"
#include "smallest.h"
#include "ucompressor.h"

namespace vokt::core {

namespace {
Status FromCodec(TCodecStatus s) {
  switch (s) {
    case TCodecStatus::Ok:
      return Status::Ok;
    case TCodecStatus::CutShort:
      return Status::CutShort;
    case TCodecStatus::Endless:
      return Status::Endless;
    case TCodecStatus::OutputFull:
      return Status::DestinationTooSmall;
    case TCodecStatus::EmptyInput:
      return Status::EmptyInput;
    case TCodecStatus::StreamTooLong:
      return Status::StreamTooLong;
  }
  InvariantBroken();  // every TCodecStatus has its case above
}

// Refusals that do not depend on the bytes.
Status CheckPackInput(std::size_t src_len) {
  if (src_len == 0) return Status::EmptyInput;
  if (src_len > kMaxUnpackedSize) return Status::InputTooLarge;
  return Status::Ok;
}
}  // namespace

const char* StatusText(Status status) noexcept {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::CutShort:
      return "the stream is cut short by the end of its data";
    case Status::Endless:
      return "the bytes decode for ever: no packed stream there";
    case Status::DestinationTooSmall:
      return "the destination is too small";
    case Status::EmptyInput:
      return "nothing to pack: a packed stream holds 1 to 65535 bytes";
    case Status::InputTooLarge:
      return "too large: a packed stream holds at most 65535 bytes";
    case Status::StreamTooLong:
      return "does not compress: the packed stream would pass 65535 bytes";
    case Status::SourceTooShort:
      return "fewer than the 4 bytes of a stream header";
    case Status::OutOfMemory:
      return "out of memory";
  }
  return "unknown status";
}

Result UnpackedSize(const std::uint8_t* src, std::size_t src_len) noexcept {
  if (src_len < 4) return {Status::SourceTooShort, 0, 0};
  return {Status::Ok, std::size_t{src[0]} << 8 | src[1], 4};
}

struct Codec::State {
  TCompressor codec;
  detail::TSmallestPacker smallest;
  std::vector<std::uint8_t> spill;  // a whole stream, when dst may be too small
};

Codec::Codec() noexcept = default;
Codec::~Codec() = default;
Codec::Codec(Codec&&) noexcept = default;
Codec& Codec::operator=(Codec&&) noexcept = default;

Result Codec::Pack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                   std::size_t dst_cap, PackMode mode) noexcept {
  if (const Status s = CheckPackInput(src_len); s != Status::Ok) return {s, 0, 0};
  try {
    if (!state_) state_ = std::make_unique<State>();
    if (mode == PackMode::Smallest) {
      Result r = state_->smallest.Pack(src, src_len, dst, dst_cap);
      if (r.ok()) r.consumed = src_len;
      return r;
    }
    TCompressor& codec = state_->codec;
    const auto size = static_cast<std::uint16_t>(src_len);
    // The codec cannot tell a full destination from a stream that is too
    // long, so a destination that might be short gets the stream second-hand.
    const std::size_t enough = std::min(PackBound(src_len), kMaxPackedSize);
    const bool roomy = dst_cap >= enough;
    std::uint8_t* out = dst;
    if (!roomy) {
      state_->spill.resize(enough);
      out = state_->spill.data();
    }
    const std::uint16_t n = codec.Compress(src, out, size, roomy ? dst_cap : enough);
    if (codec.Status() != TCodecStatus::Ok) return {FromCodec(codec.Status()), 0, 0};
    if (!roomy) {
      if (n > dst_cap) return {Status::DestinationTooSmall, 0, 0};
      std::memcpy(dst, out, n);
    }
    return {Status::Ok, n, src_len};
  } catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, 0, 0};
  }
}

Result Codec::Unpack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                     std::size_t dst_cap) noexcept {
  if (src_len < 4) return {Status::CutShort, 0, 0};
  // The decoder object itself takes no memory; a local one keeps Unpack
  // free of allocation even on a Codec that never packed.
  TCompressor codec;
  const std::uint16_t out = codec.Decompress(src, src_len, dst, dst_cap);
  return {FromCodec(codec.Status()), out, codec.StreamEnd()};
}

Result Codec::PackedSize(const std::uint8_t* src, std::size_t src_len) noexcept {
  if (src_len < 4) return {Status::CutShort, 0, 0};
  TCompressor codec;
  (void)codec.PackedSize(src, src_len);  // the format's count, which may pass src_len
  return {FromCodec(codec.Status()), 0, codec.StreamEnd()};
}

Result Pack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t dst_cap,
            PackMode mode) noexcept {
  Codec codec;
  return codec.Pack(src, src_len, dst, dst_cap, mode);
}

Result Unpack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
              std::size_t dst_cap) noexcept {
  Codec codec;
  return codec.Unpack(src, src_len, dst, dst_cap);
}

Result PackedSize(const std::uint8_t* src, std::size_t src_len) noexcept {
  Codec codec;
  return codec.PackedSize(src, src_len);
}

}  // namespace vokt::core
