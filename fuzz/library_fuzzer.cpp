// The library's two fronts on any bytes: the codec's own C++ front
// (codec/core.h) and the C interface (vokt.h) on top of it, which the public
// C++ header wraps.
//
//   * one Codec object packs and unpacks several inputs in a row and gives
//     each time what a fresh object gives (greedily: the same checks in the
//     smallest mode, and the switch between the modes, are
//     smallest_fuzzer.cpp's, whose parse would cost many times the rest here);
//   * a destination of the result's length less one is refused with
//     DestinationTooSmall, one of exactly its length and a larger one give
//     the same bytes (or, for a malformed stream whose output wraps, may be
//     too small), and nothing is written past the result (a canary fill
//     after it stays);
//   * a stream cut before the length decoding reads is CutShort;
//   * a destination of kUnpackRoom bytes is never too small, and `consumed`
//     lies within the source;
//   * the refusals that depend on lengths only: EmptyInput, InputTooLarge,
//     SourceTooShort, and the C interface's NULL checks;
//   * the C interface gives the status, the bytes and the counts the C++
//     front gives (and 0 in every count on failure), vokt_pack and one
//     vokt_packer reused for every pack of a run alike.
//
// Input: two control bytes, then the bytes. Control byte 0: bits 2-7 pick
// the extra room of the "larger" destinations (0 to 63 bytes); bits 0-1 are
// not read (they picked the smallest mode once, and the seeds keep them). Control byte 1 splits
// the rest: the first part takes (byte * length / 256) bytes. Each part is
// also unpacked as if it were a stream, and so reaches the decoder's
// failures too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "pack_checks.h"
#include "codec/core.h"
#include "vokt.h"
#include "vokt/codec.hpp"
#include "codec/scan_core.h"
#include "vokt/scan.hpp"

namespace {

using vokt::Result;
using vokt::Status;
using vokt::fuzz::Bytes;
using vokt::fuzz::CheckPack;
using vokt::fuzz::Destination;
using vokt::fuzz::kCanary;
using vokt::fuzz::Same;

// Unpacks `src` with the shared object, with the free functions and the C
// interface, into destinations of the output's length less one, exact and
// larger, and checks that a cut stream is CutShort.
void CheckUnpack(vokt::core::Codec& codec, const Bytes& src, std::size_t extra) {
  // Filled as the Destinations are: a match that copies from past the
  // output reads the fill.
  Bytes full(vokt::kUnpackRoom, kCanary);
  const Result r = vokt::core::Unpack(src.data(), src.size(), full.data(), full.size());
  FUZZ_CHECK(r.status != Status::DestinationTooSmall,
             "the room that always suffices is too small for a %zu-byte source", src.size());
  FUZZ_CHECK(!r.ok() || (r.consumed >= 4 && r.consumed <= src.size()),
             "unpack consumed %zu of a %zu-byte source", r.consumed, src.size());
  {
    Destination again(full.size(), 0);
    const Result o = codec.Unpack(src.data(), src.size(), again.data(), again.room);
    FUZZ_CHECK(Same(o, r) && again.bytes == full, "a reused Codec unpacks otherwise");
  }
  const Result measured = codec.PackedSize(src.data(), src.size());
  FUZZ_CHECK(measured.status == r.status && measured.written == 0 &&
                 (!r.ok() || measured.consumed == r.consumed),
             "PackedSize status %d, %zu; Unpack %d, %zu", static_cast<int>(measured.status),
             measured.consumed, static_cast<int>(r.status), r.consumed);
  FUZZ_CHECK(Same(vokt::core::PackedSize(src.data(), src.size()), measured),
             "the free PackedSize differs from the object's");

  {
    std::size_t written = 1;
    std::size_t consumed = 1;
    Bytes dst(full.size(), kCanary);
    const int status = vokt_unpack(src.empty() ? nullptr : src.data(), src.size(), dst.data(),
                                   dst.size(), &written, &consumed);
    FUZZ_CHECK(status == static_cast<int>(r.status), "vokt_unpack status %d, front %d", status,
               static_cast<int>(r.status));
    FUZZ_CHECK(r.ok() ? written == r.written && consumed == r.consumed && dst == full
                      : written == 0 && consumed == 0,
               "vokt_unpack counts %zu/%zu, front %zu/%zu", written, consumed, r.written,
               r.consumed);
    std::size_t cConsumed = 1;
    const int cStatus =
        vokt_packed_size(src.empty() ? nullptr : src.data(), src.size(), &cConsumed);
    FUZZ_CHECK(cStatus == static_cast<int>(measured.status) &&
                   cConsumed == (measured.ok() ? measured.consumed : 0),
               "vokt_packed_size differs from the front");
  }

  const Result header = vokt::core::UnpackedSize(src.data(), src.size());
  std::size_t cSize = 1;
  const int cHeader = vokt_unpacked_size(src.empty() ? nullptr : src.data(), src.size(), &cSize);
  FUZZ_CHECK(
      cHeader == static_cast<int>(header.status) && cSize == (header.ok() ? header.written : 0),
      "vokt_unpacked_size differs from the front");
  if (src.size() < 4) {
    FUZZ_CHECK(header.status == Status::SourceTooShort && r.status == Status::CutShort,
               "a source of %zu bytes: header %d, unpack %d", src.size(),
               static_cast<int>(header.status), static_cast<int>(r.status));
    return;
  }
  FUZZ_CHECK(
      header.ok() && header.written == (std::size_t{src[0]} << 8 | src[1]) && header.consumed == 4,
      "UnpackedSize of a 4-byte header");
  if (!r.ok()) return;

  const std::size_t n = r.written;
  Bytes want(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
  if (n > 0) {
    Destination tight(n - 1, extra + 1);
    const Result t = codec.Unpack(src.data(), src.size(), tight.data(), n - 1);
    FUZZ_CHECK(t.status == Status::DestinationTooSmall,
               "unpack into one byte less than the output: status %d", static_cast<int>(t.status));
    FUZZ_CHECK(!tight.Spoiled(0), "unpack wrote past a destination one byte short");
  }
  // Where a match copies from past the output, the byte read is whatever
  // the destination holds there; a well-formed stream's never do, and its
  // output is the same in any destination that holds it.
  const bool wellFormed =
      vokt::CheckStream(src.data(), src.size()).check == vokt::StreamCheck::Stream;
  for (const std::size_t spare : {std::size_t{0}, extra + 1}) {
    Destination dst(n + spare, 8);
    const Result u = codec.Unpack(src.data(), src.size(), dst.data(), dst.room);
    // A malformed stream whose output position wraps writes up to index
    // 65535 before it ends at n: only kUnpackRoom is sure to hold that.
    const bool wrapped = !wellFormed && u.status == Status::DestinationTooSmall;
    FUZZ_CHECK(wrapped || Same(u, r), "unpack into %zu bytes for an output of %zu: status %d",
               dst.room, n, static_cast<int>(u.status));
    FUZZ_CHECK(!wellFormed || dst.Holds(want), "unpack into %zu bytes gives other bytes", dst.room);
    FUZZ_CHECK(!dst.Spoiled(n), "unpack wrote past its output");
  }

  // Any cut before the stream's end leaves it cut short.
  const std::size_t cut = src[2] % r.consumed;
  const Bytes head(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(cut));
  const Result c = codec.Unpack(head.data(), head.size(), full.data(), full.size());
  FUZZ_CHECK(c.status == Status::CutShort, "a stream of %zu bytes cut to %zu: status %d",
             r.consumed, cut, static_cast<int>(c.status));
}

// The refusals that depend on lengths and pointers only.
void CheckRefusals(vokt::core::Codec& codec, const Bytes& input) {
  // One byte too many: the input repeated, or zeros. Made once and refilled
  // by doubling copies, as a byte loop and two fresh 64 KiB buffers a run
  // cost more than the rest of the harness's checks of these refusals.
  static Bytes big(vokt::kMaxUnpackedSize + 1);
  static Bytes dst(vokt::PackBound(vokt::kMaxUnpackedSize));
  if (input.empty()) {
    std::fill(big.begin(), big.end(), std::uint8_t{0});
  } else {
    std::size_t filled = std::min(input.size(), big.size());
    std::memcpy(big.data(), input.data(), filled);
    while (filled < big.size()) {
      const std::size_t n = std::min(filled, big.size() - filled);
      std::memcpy(big.data() + filled, big.data(), n);
      filled += n;
    }
  }
  for (const vokt::PackMode mode : {vokt::PackMode::Greedy, vokt::PackMode::Smallest}) {
    const Result r = codec.Pack(big.data(), big.size(), dst.data(), dst.size(), mode);
    FUZZ_CHECK(r.status == Status::InputTooLarge && r.written == 0, "65536 bytes: status %d",
               static_cast<int>(r.status));
    std::size_t written = 1;
    FUZZ_CHECK(vokt_pack(big.data(), big.size(), dst.data(), dst.size(),
                         mode == vokt::PackMode::Smallest, &written) == VOKT_INPUT_TOO_LARGE &&
                   written == 0,
               "vokt_pack of 65536 bytes");
  }
  FUZZ_CHECK(vokt_pack_bound(vokt::kMaxUnpackedSize + 1) == 0 &&
                 vokt_pack_bound(input.size()) == vokt::PackBound(input.size()),
             "vokt_pack_bound");
  std::size_t n = 1;
  FUZZ_CHECK(vokt_pack(nullptr, 1, dst.data(), dst.size(), 0, &n) == VOKT_NULL_ARGUMENT && n == 0,
             "vokt_pack of NULL source bytes");
  FUZZ_CHECK(vokt_pack(input.data(), 1, nullptr, 1, 0, &n) == VOKT_NULL_ARGUMENT && n == 0,
             "vokt_pack into a NULL destination");
  FUZZ_CHECK(vokt_pack(nullptr, 0, nullptr, 0, 0, nullptr) == VOKT_EMPTY_INPUT,
             "vokt_pack of nothing");
  FUZZ_CHECK(vokt_unpack(nullptr, 4, dst.data(), 1, &n, &n) == VOKT_NULL_ARGUMENT &&
                 vokt_packed_size(nullptr, 4, &n) == VOKT_NULL_ARGUMENT &&
                 vokt_unpacked_size(nullptr, 4, &n) == VOKT_NULL_ARGUMENT,
             "NULL sources with a length");
  // Every number has a text, known ones the front's own, each its own.
  for (int status = -1; status <= VOKT_BAD_ARGUMENT + 1; ++status) {
    const char* text = vokt_status_text(status);
    FUZZ_CHECK(text != nullptr && *text != '\0', "no text for status %d", status);
    if (status >= 0 && status <= static_cast<int>(Status::OutOfMemory)) {
      FUZZ_CHECK(std::strcmp(text, vokt::StatusText(static_cast<Status>(status))) == 0,
                 "status %d: the C text differs from the front's", status);
      FUZZ_CHECK(status == 0 || std::strcmp(text, vokt_status_text(status - 1)) != 0,
                 "statuses %d and %d have one text", status - 1, status);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > vokt::kMaxUnpackedSize) return 0;
  const std::uint8_t control = data[0];
  const std::size_t split = data[1] * (size - 2) / 256;
  const Bytes first(data + 2, data + 2 + split);
  const Bytes second(data + 2 + split, data + size);
  const std::size_t extra = control >> 2;

  // One object for everything, in an order that leaves the working memory
  // of one input behind for the next.
  vokt::core::Codec codec;
  vokt_packer* packer = vokt_packer_new();
  FUZZ_CHECK(packer != nullptr, "no packer");
  CheckPack(codec, packer, first, vokt::PackMode::Greedy, extra);
  CheckUnpack(codec, second, extra);
  CheckPack(codec, packer, second, vokt::PackMode::Greedy, extra);
  CheckUnpack(codec, first, extra);
  CheckRefusals(codec, first);
  // A moved object keeps its working memory, and packs on.
  vokt::core::Codec moved(std::move(codec));
  vokt::core::Codec last;
  last = std::move(moved);
  CheckPack(last, packer, second, vokt::PackMode::Greedy, extra);
  std::size_t none = 1;
  FUZZ_CHECK(vokt_packer_pack(nullptr, first.data(), first.size(), nullptr, 0, 0, &none) ==
                     VOKT_NULL_ARGUMENT &&
                 none == 0,
             "vokt_packer_pack with no packer");
  vokt_packer_free(packer);
  vokt_packer_free(nullptr);
  return 0;
}
