// Made-up cartridge images for the pointer search, from a seed: packed text
// streams among random bytes, pointer tables to them, lone pointers, decoys
// (bytes that spell a stream's address but are no pointer: repeated, in
// pairs, or one off) and runs of one fill byte. Everything the image holds is
// recorded, so a test knows each true pointer and each free run.
//
// A LoROM-like image: lorom24 tables (fast mirror, stride 3; slow banks,
// stride 5 with a bank byte and a flag between), an le16 table to the
// streams of the first 64 KiB, lone lorom24 pointers. A GBA-like image: le32
// tables at 0x08000000 (stride 4; and stride 8, a pointer and a number), a
// be32 table of plain offsets, lone le32 pointers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pointer_format.h"
#include "support/bytes.h"
#include "vokt/codec.hpp"

namespace vokt::test {

struct PlacedStream {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct TruePointer {
  std::uint64_t at = 0;
  std::size_t stream = 0;
  const PointerFormat* format = nullptr;
  std::uint64_t base = 0;
  bool in_table = false;
};

struct FillRun {
  std::uint64_t start = 0, end = 0;  // exclusive
  std::uint8_t fill = 0;
};

struct PointerImage {
  Bytes image;
  std::vector<PlacedStream> streams;
  std::vector<TruePointer> pointers;
  std::vector<FillRun> fills;
};

enum class ImageKind { LoRomLike, GbaLike };

namespace pointer_images_detail {

// A line of made-up dialogue, 60 to 260 bytes: words of a small vocabulary,
// so that it packs.
inline Bytes Dialogue(Rng& rng) {
  static const char* const kWords[] = {"the",      "lantern", "marsh", "is",   "cold", "tonight",
                                       "ferryman", "said",    "bring", "me",   "a",    "token",
                                       "of",       "brass",   "and",   "wait", "by",   "reeds"};
  std::string text;
  const std::size_t want = 60 + rng.Below(200);
  while (text.size() < want) {
    text += kWords[rng.Below(sizeof kWords / sizeof *kWords)];
    text += rng.Below(9) == 0 ? ".\n" : " ";
  }
  return Bytes(text.begin(), text.end());
}

struct Table {
  const PointerFormat* format;
  std::uint64_t base;
  std::size_t entries;
  std::uint64_t stride;
  bool low_streams;  // only streams in the first 64 KiB
};

}  // namespace pointer_images_detail

inline PointerImage MakePointerImage(ImageKind kind, std::uint32_t seed) {
  using namespace pointer_images_detail;
  const bool lorom = kind == ImageKind::LoRomLike;
  Rng rng(seed);
  PointerImage out;
  const std::size_t size = lorom ? 0x80000 : 0x100000;
  out.image = RandomBytes(size, seed);

  const PointerFormat* le16 = FindPointerFormat("le16");
  const PointerFormat* le32 = FindPointerFormat("le32");
  const PointerFormat* be32 = FindPointerFormat("be32");
  const PointerFormat* lo24 = FindPointerFormat("lorom24");
  std::vector<Table> tables;
  if (lorom) {
    tables = {{lo24, 0x800000, 150, 3, false}, {lo24, 0, 24, 5, false}, {le16, 0, 30, 2, true}};
  } else {
    tables = {{le32, 0x08000000, 300, 4, false},
              {le32, 0x08000000, 40, 8, false},
              {be32, 0, 20, 4, false}};
  }
  const PointerFormat* loneFormat = lorom ? lo24 : le32;
  const std::uint64_t loneBase = lorom ? 0x800000 : 0x08000000;
  const std::size_t lone = 12;

  // The layout, front to back: the tables and lone pointers' places (filled
  // in once the streams are placed), then streams with fill runs and decoys
  // among them, random gaps between everything.
  std::uint64_t cursor = 0x200;
  const auto gap = [&] { cursor += 8 + rng.Below(120); };
  std::vector<std::uint64_t> tableAt;
  for (const Table& t : tables) {
    gap();
    tableAt.push_back(cursor);
    cursor += t.entries * t.stride;
  }
  std::vector<std::uint64_t> loneAt;
  for (std::size_t i = 0; i < lone; ++i) {
    cursor += 200 + rng.Below(2000);
    loneAt.push_back(cursor);
    cursor += loneFormat->width;
  }
  // Places for decoys, written after the streams: runs of one address
  // repeated, and runs that alternate two streams' addresses.
  std::vector<std::uint64_t> decoyAt;
  for (int i = 0; i < 6; ++i) {
    gap();
    decoyAt.push_back(cursor);
    cursor += 8 * 4;
  }

  const std::size_t streamCount = lorom ? 90 : 120;
  Codec codec;
  Bytes packed(PackBound(70000));
  for (std::size_t i = 0; i < streamCount; ++i) {
    gap();
    if (i % 25 == 7) {  // a few free runs among the streams
      const std::uint8_t fill = rng.Below(2) == 0 ? 0xFF : 0x00;
      const std::uint64_t length = 300 + rng.Below(3000);
      std::fill_n(out.image.begin() + static_cast<std::ptrdiff_t>(cursor), length, fill);
      out.fills.push_back({cursor, cursor + length, fill});
      cursor += length;
      gap();
    }
    const Bytes plain = Dialogue(rng);
    const PackMode mode = rng.Below(4) == 0 ? PackMode::Smallest : PackMode::Greedy;
    const Result r = codec.Pack(plain.data(), plain.size(), packed.data(), packed.size(), mode);
    std::copy_n(packed.begin(), r.written, out.image.begin() + static_cast<std::ptrdiff_t>(cursor));
    out.streams.push_back({cursor, r.written});
    cursor += r.written;
  }
  out.image.resize(std::max<std::size_t>(size, cursor + 0x100));

  const auto put = [&](std::uint64_t at, const PointerFormat* f, std::uint64_t base,
                       std::size_t stream) {
    const auto address = PointerAddress(*f, out.streams[stream].offset, base);
    EncodePointer(*f, *address, out.image.data() + at);
  };
  std::vector<std::size_t> low;
  for (std::size_t i = 0; i < out.streams.size(); ++i) {
    if (out.streams[i].offset < 0x10000) low.push_back(i);
  }
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const Table& table = tables[t];
    for (std::size_t e = 0; e < table.entries; ++e) {
      const std::size_t stream = table.low_streams
                                     ? low[rng.Below(static_cast<std::uint32_t>(low.size()))]
                                     : rng.Below(static_cast<std::uint32_t>(out.streams.size()));
      const std::uint64_t at = tableAt[t] + e * table.stride;
      put(at, table.format, table.base, stream);
      out.pointers.push_back({at, stream, table.format, table.base, true});
    }
  }
  for (std::uint64_t at : loneAt) {
    const std::size_t stream = rng.Below(static_cast<std::uint32_t>(out.streams.size()));
    put(at, loneFormat, loneBase, stream);
    out.pointers.push_back({at, stream, loneFormat, loneBase, false});
  }
  for (std::size_t d = 0; d < decoyAt.size(); ++d) {
    const std::size_t a = rng.Below(static_cast<std::uint32_t>(out.streams.size()));
    const std::size_t b = rng.Below(static_cast<std::uint32_t>(out.streams.size()));
    for (std::size_t e = 0; e < 8; ++e) {
      const std::uint64_t at = decoyAt[d] + e * 4;
      const std::size_t stream = d % 2 == 0 ? a : (e % 2 == 0 ? a : b);
      put(at, loneFormat, loneBase, stream);
      // One off: the byte after a stream's first, which no search may take.
      if (d == 5)
        EncodePointer(*loneFormat, DecodePointer(*loneFormat, &out.image[at]) + 1,
                      out.image.data() + at);
    }
  }
  return out;
}

}  // namespace vokt::test
