// The codec's own C++ front, behind the C interface of vokt.h.
//
// vokt.h's calls are made of these; the public C++ header <vokt/codec.hpp>
// is in turn inline over vokt.h, so the shared library exports C names only
// and these stay inside it. The programs, tests and tools of this build may
// call them directly (they link the static library). Same promises as the
// public front, whose types they use; on failure `written` and `consumed`
// keep what the decoder got to, where the C interface gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vokt/codec.hpp"

namespace vokt::core {

const char* StatusText(Status status) noexcept;
Result UnpackedSize(const std::uint8_t* src, std::size_t src_len) noexcept;

class Codec {
 public:
  Codec() noexcept;
  ~Codec();
  Codec(Codec&&) noexcept;
  Codec& operator=(Codec&&) noexcept;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Packs src[0..src_len) into one stream at dst[0..dst_cap). On success
  // `written` is the stream's length and `consumed` is src_len. On failure
  // nothing of dst is to be used. Reads only src[0..src_len), writes only
  // dst[0..dst_cap).
  Result Pack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t dst_cap,
              PackMode mode = PackMode::Greedy) noexcept;

  // Decodes the stream at the start of src[0..src_len) into dst[0..dst_cap).
  // `written` is the output length (the unpacked size, for a well-formed
  // stream), `consumed` the stream's length. Bytes after the stream are not
  // read. Ends on every input, whatever the bytes; reads only
  // src[0..src_len), writes only dst[0..min(dst_cap, kUnpackRoom)). With
  // dst_cap >= kUnpackRoom never DestinationTooSmall. When a malformed
  // stream's output position wraps, `written` is where it ended, and
  // dst[0..written) holds what the last lap wrote there. Takes no memory.
  Result Unpack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
                std::size_t dst_cap) noexcept;

  // How long the stream at the start of src is, in `consumed`, decoding it
  // without keeping its output (`written` is 0). Same promises as Unpack.
  Result PackedSize(const std::uint8_t* src, std::size_t src_len) noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One-call forms: each makes a Codec for the call.
Result Pack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst, std::size_t dst_cap,
            PackMode mode = PackMode::Greedy) noexcept;
Result Unpack(const std::uint8_t* src, std::size_t src_len, std::uint8_t* dst,
              std::size_t dst_cap) noexcept;
Result PackedSize(const std::uint8_t* src, std::size_t src_len) noexcept;

}  // namespace vokt::core
