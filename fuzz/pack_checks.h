// The pack checks the library harness and the smallest-mode harness share:
// one Codec object and one reused C packer pack an input into destinations one
// byte short, exact and larger, and give what a fresh object gives; nothing is
// written past the result. Each harness picks which inputs and which mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/core.h"
#include "fuzz_check.h"
#include "vokt.h"
#include "vokt/codec.hpp"

namespace vokt::fuzz {

using Bytes = std::vector<std::uint8_t>;
using vokt::Result;
using vokt::Status;

inline constexpr std::uint8_t kCanary = 0xA5;

// A destination of `size` bytes followed by `spare` canary bytes; Spoiled
// tells whether a call wrote into the spare ones. Exactly allocated, so ASan
// sees a write past the spare ones too.
struct Destination {
  Destination(std::size_t size, std::size_t spare) : bytes(size + spare, kCanary), room(size) {}
  std::uint8_t* data() { return bytes.data(); }
  bool Spoiled(std::size_t written) const {
    for (std::size_t i = written; i < bytes.size(); ++i) {
      if (i >= room && bytes[i] != kCanary) return true;
    }
    return false;
  }
  bool Holds(const Bytes& want) const {
    return want.size() <= bytes.size() && std::memcmp(bytes.data(), want.data(), want.size()) == 0;
  }
  Bytes bytes;
  std::size_t room;
};

inline bool Same(const Result& a, const Result& b) {
  return a.status == b.status && a.written == b.written && a.consumed == b.consumed;
}

// The C interface's pack, by vokt_pack and by the run's one reused packer,
// against the front's result for the same call.
inline void CheckCPack(vokt_packer* packer, const Bytes& input, std::size_t cap, bool smallest,
                       const Result& front, const Bytes& frontBytes) {
  for (const bool reused : {false, true}) {
    Bytes dst(cap);
    std::size_t written = 12345;
    unsigned char* to = cap == 0 ? nullptr : dst.data();
    const int status =
        reused ? vokt_packer_pack(packer, input.data(), input.size(), to, cap, smallest, &written)
               : vokt_pack(input.data(), input.size(), to, cap, smallest ? 1 : 0, &written);
    const char* name = reused ? "vokt_packer_pack" : "vokt_pack";
    FUZZ_CHECK(status == static_cast<int>(front.status), "%s status %d, front %d", name, status,
               static_cast<int>(front.status));
    FUZZ_CHECK(written == (front.ok() ? front.written : 0), "%s wrote %zu, front %zu", name,
               written, front.written);
    if (front.ok()) {
      FUZZ_CHECK(std::memcmp(dst.data(), frontBytes.data(), written) == 0,
                 "%s wrote other bytes than the front", name);
    }
  }
}

// The result of packing `input` with a fresh object, and its stream.
struct Packed {
  Result result;
  Bytes stream;
};

inline Packed PackFresh(const Bytes& input, vokt::PackMode mode) {
  Packed p;
  p.stream.resize(vokt::PackBound(input.size()));
  p.result = vokt::core::Pack(input.data(), input.size(), p.stream.data(), p.stream.size(), mode);
  p.stream.resize(p.result.ok() ? p.result.written : 0);
  return p;
}

// Packs with the shared object into destinations one byte short, exact, and
// larger by `extra`.
// Returns what the fresh object packed.
inline Packed CheckPack(vokt::core::Codec& codec, vokt_packer* packer, const Bytes& input,
                        vokt::PackMode mode, std::size_t extra) {
  const Packed fresh = PackFresh(input, mode);
  const bool smallest = mode == vokt::PackMode::Smallest;
  {
    Destination roomy(vokt::PackBound(input.size()), 0);
    const Result r = codec.Pack(input.data(), input.size(), roomy.data(), roomy.room, mode);
    FUZZ_CHECK(Same(r, fresh.result), "a reused Codec packs otherwise (status %d, fresh %d)",
               static_cast<int>(r.status), static_cast<int>(fresh.result.status));
    FUZZ_CHECK(!r.ok() || roomy.Holds(fresh.stream), "a reused Codec packs other bytes");
  }
  CheckCPack(packer, input, vokt::PackBound(input.size()), smallest, fresh.result, fresh.stream);
  if (!fresh.result.ok()) {
    const Status s = fresh.result.status;
    FUZZ_CHECK(input.empty() ? s == Status::EmptyInput : s == Status::StreamTooLong,
               "pack of %zu bytes: status %d", input.size(), static_cast<int>(s));
    return fresh;
  }
  FUZZ_CHECK(fresh.result.consumed == input.size(), "pack consumed %zu of %zu",
             fresh.result.consumed, input.size());
  const std::size_t n = fresh.stream.size();
  {
    Destination tight(n - 1, extra + 1);
    const Result r = codec.Pack(input.data(), input.size(), tight.data(), n - 1, mode);
    FUZZ_CHECK(r.status == Status::DestinationTooSmall && r.written == 0,
               "pack into one byte less than the stream: status %d", static_cast<int>(r.status));
    FUZZ_CHECK(!tight.Spoiled(0), "pack wrote past a destination one byte short");
    CheckCPack(packer, input, n - 1, smallest, r, fresh.stream);
  }
  for (const std::size_t spare : {std::size_t{0}, extra + 1}) {
    Destination dst(n + spare, 8);
    const Result r = codec.Pack(input.data(), input.size(), dst.data(), dst.room, mode);
    FUZZ_CHECK(Same(r, fresh.result) && dst.Holds(fresh.stream),
               "pack into %zu bytes for a %zu-byte stream differs", dst.room, n);
    FUZZ_CHECK(!dst.Spoiled(n), "pack wrote past its stream");
  }
  return fresh;
}

}  // namespace vokt::fuzz
