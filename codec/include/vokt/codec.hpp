// The Quorvane packed-stream codec, as a library.
//
// A packed stream holds 1 to 65535 bytes in at most 65535 bytes of its own: a
// 4-byte header (unpacked size, literal-area length + 2, both big-endian), the
// literal bytes, and a bit stream of literal-run counts and matches whose
// positions are absolute offsets into the output. The stream has no end
// marker: only decoding tells how long it is, which is why Unpack reports the
// bytes it consumed.
//
// Every call takes its arguments in one order: source, source length,
// destination, destination capacity. Every call returns a Result that says
// what happened; nothing throws, and nothing is ever written past a
// destination's capacity or read past a source's length.
//
// Threads: the free functions may be called from any number of threads at
// once. A Codec object serves one thread at a time; give each thread its own.
//
// Memory: a Codec keeps, between calls, the working memory of the last pack
// (well under 1 MiB for most inputs, about 3.5 MiB at most for 64 KiB; the
// smallest mode about 4 MiB for 64 KiB, whatever the bytes) so that
// packing many inputs in a row does not allocate each time. Unpack takes no
// memory at all. The free functions make a Codec for the one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vokt.h"

namespace vokt {

// The most bytes one stream unpacks to, and the most bytes it may take.
inline constexpr std::size_t kMaxUnpackedSize = 65535;
inline constexpr std::size_t kMaxPackedSize = 65535;

// A destination of this many bytes always holds what Unpack writes, whatever
// the source bytes. A well-formed stream unpacks to exactly the size its
// header announces (UnpackedSize), but a malformed one may go past it: its
// last token is copied whole, and its 16-bit output position may wrap from
// 65535 back to 0 and go on writing there. The position never passes 65535.
inline constexpr std::size_t kUnpackRoom = 65536;

// The packers' revision: raised whenever a change could make either packer
// write other bytes for some input (a new parse, a new tie-break), so that
// streams kept from an older packer, as quorvane build's cache keeps them,
// are told apart from this one's.
inline constexpr unsigned kPackerRevision = 1;

enum class Status : std::uint8_t {
  Ok = 0,
  // Unpack, PackedSize: the stream needs bytes past the end of the source
  // (a truncated image, or a wrong offset). Nothing past the source is read.
  CutShort = 1,
  // Unpack, PackedSize: the bytes decode for ever. The format's 16-bit
  // counters can cycle without reaching the unpacked size; decoding gives up
  // once a counter has wrapped 64 times, far beyond any real stream.
  Endless = 2,
  // The destination is too small for the result: Unpack's for the unpacked
  // bytes, Pack's for the packed stream. PackBound and kUnpackRoom tell the
  // room that always suffices.
  DestinationTooSmall = 3,
  // Pack: no input bytes. The format has no stream that unpacks to nothing.
  EmptyInput = 4,
  // Pack: more than 65535 input bytes. Refused, never cut down.
  InputTooLarge = 5,
  // Pack: the packed stream would be longer than 65535 bytes (input that
  // does not compress).
  StreamTooLong = 6,
  // A header read from fewer than 4 bytes.
  SourceTooShort = 7,
  // Working memory could not be had.
  OutOfMemory = 8,
};

// A short English text for a status, for messages. Never null.
inline const char* StatusText(Status status) noexcept {
  return vokt_status_text(static_cast<int>(status));
}

struct [[nodiscard]] Result {
  Status status = Status::Ok;
  // Bytes stored in the destination (packed stream, or unpacked bytes).
  std::size_t written = 0;
  // Bytes of the source the call used: the whole input for Pack; for Unpack
  // and PackedSize the length of the stream, however much follows it: up to
  // the last byte decoding read, each byte counted once, so never more than
  // src_len.
  std::size_t consumed = 0;

  bool ok() const noexcept { return status == Status::Ok; }
};

enum class PackMode : std::uint8_t {
  // The format's classic greedy packer: at every position the longest earlier
  // match, the nearest among equals. Byte for byte what the original tool
  // writes, so a stream packed this way matches the one it replaces.
  Greedy = 0,
  // The shortest stream the format allows for the input (an optimal parse).
  // Decodes with any decoder that follows the format.
  Smallest = 1,
};

// A destination of this many bytes always holds the stream Pack writes for n
// input bytes, in either mode (for n up to 65535).
constexpr std::size_t PackBound(std::size_t n) noexcept { return n + n / 32 + 16; }

// The unpacked size a stream's header announces, in `written`; `consumed` is
// the 4 header bytes. Decodes nothing. SourceTooShort when src_len < 4. This
// is what a well-formed stream unpacks to; a destination of kUnpackRoom
// bytes also holds what a malformed one writes.
inline Result UnpackedSize(const std::uint8_t* src, std::size_t src_len) noexcept {
  Result r;
  r.status = static_cast<Status>(vokt_unpacked_size(src, src_len, &r.written));
  r.consumed = r.ok() ? 4 : 0;
  return r;
}

class Codec {
 public:
  Codec() noexcept = default;
  ~Codec() { vokt_packer_free(packer_); }
  Codec(Codec&& other) noexcept : packer_(other.packer_) { other.packer_ = nullptr; }
  Codec& operator=(Codec&& other) noexcept {
    if (this != &other) {
      vokt_packer_free(packer_);
      packer_ = other.packer_;
      other.packer_ = nullptr;
    }
    return *this;
  }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Packs src[0..src_len) into one stream at dst[0..dst_cap). On success
  // `written` is the stream's length and `consumed` is src_len. On failure
  // nothing of dst is to be used. Reads only src[0..src_len), writes only
  // dst[0..dst_cap). OutOfMemory when the packer itself cannot be had.
  Result Pack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t dst_cap,
              PackMode mode = PackMode::Greedy) noexcept {
    if (packer_ == nullptr) packer_ = vokt_packer_new();
    if (packer_ == nullptr) return Result{Status::OutOfMemory, 0, 0};
    Result r;
    r.status = static_cast<Status>(vokt_packer_pack(packer_, src, src_len, dst, dst_cap,
                                                    mode == PackMode::Smallest, &r.written));
    r.consumed = r.ok() ? src_len : 0;
    return r;
  }

  // Decodes the stream at the start of src[0..src_len) into dst[0..dst_cap).
  // `written` is the output length (the unpacked size, for a well-formed
  // stream), `consumed` the stream's length; both 0 on failure. Bytes after
  // the stream are not read. Ends on every input, whatever the bytes; reads
  // only src[0..src_len), writes only dst[0..min(dst_cap, kUnpackRoom)).
  // With dst_cap >= kUnpackRoom never DestinationTooSmall. When a malformed
  // stream's output position wraps, `written` is where it ended, and
  // dst[0..written) holds what the last lap wrote there. Takes no memory.
  Result Unpack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                std::size_t dst_cap) noexcept {
    Result r;
    r.status =
        static_cast<Status>(vokt_unpack(src, src_len, dst, dst_cap, &r.written, &r.consumed));
    return r;
  }

  // How long the stream at the start of src is, in `consumed`, decoding it
  // without keeping its output (`written` is 0). Same promises as Unpack.
  Result PackedSize(const std::uint8_t* src, std::size_t src_len) noexcept {
    Result r;
    r.status = static_cast<Status>(vokt_packed_size(src, src_len, &r.consumed));
    return r;
  }

 private:
  vokt_packer* packer_ = nullptr;  // made on the first Pack
};

// One-call forms.
inline Result Pack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                   std::size_t dst_cap, PackMode mode = PackMode::Greedy) noexcept {
  Result r;
  r.status = static_cast<Status>(
      vokt_pack(src, src_len, dst, dst_cap, mode == PackMode::Smallest, &r.written));
  r.consumed = r.ok() ? src_len : 0;
  return r;
}
inline Result Unpack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                     std::size_t dst_cap) noexcept {
  return Codec().Unpack(src, src_len, dst, dst_cap);
}
inline Result PackedSize(const std::uint8_t* src, std::size_t src_len) noexcept {
  return Codec().PackedSize(src, src_len);
}

}  // namespace vokt
