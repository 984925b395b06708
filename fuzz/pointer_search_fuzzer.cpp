// The pointer search (engine/pointer_search.h) and the free runs of a
// starter manifest (quorvane/starter_manifest.h) on any image and streams:
//
//   * every pointer kept or doubtful lies inside the image, outside every
//     stream, shares no byte with another, and holds its stream's address
//     in its reading;
//   * the entries of a table are as many as it says, on its stride from its
//     first entry, at least kMinTableEntries of them;
//   * every free run is one byte value, at least as long as asked, and off
//     every stream and kept pointer.
//
// Input: byte 0 gives the number of streams (1 + value % 12), byte 1 the
// least free run (4 + value % 64) and, with bit 7, an extra base from bytes
// 2-5 (little-endian); then 3 bytes a stream: its offset (little-endian,
// modulo the image's length) and its length (1 + value % 64); the rest is
// the image. Streams that overlap one before them are dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "engine/pointer_search.h"
#include "fuzz_check.h"
#include "quorvane/starter_manifest.h"

using vokt::engine::FoundPointer;
using vokt::engine::KnownStream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::size_t count = 1 + data[0] % 12;
  const std::uint64_t least = 4 + data[1] % 64;
  std::vector<std::uint64_t> bases;
  if ((data[1] & 0x80) != 0) {
    bases.push_back(std::uint64_t{data[2]} | std::uint64_t{data[3]} << 8 |
                    std::uint64_t{data[4]} << 16 | std::uint64_t{data[5]} << 24);
  }
  std::size_t at = 6;
  if (size < at + 3 * count + 1) return 0;
  const std::span<const std::uint8_t> image(data + at + 3 * count, size - at - 3 * count);
  std::vector<KnownStream> streams;
  for (std::size_t i = 0; i < count; ++i, at += 3) {
    const std::uint64_t offset =
        (std::uint64_t{data[at]} | std::uint64_t{data[at + 1]} << 8) % image.size();
    const KnownStream s{offset, 1 + data[at + 2] % 64u};
    const bool apart = std::none_of(streams.begin(), streams.end(), [&](const KnownStream& o) {
      return s.offset < o.offset + o.length && o.offset < s.offset + s.length;
    });
    if (apart) streams.push_back(s);
  }

  const auto readings = vokt::engine::LikelyReadings(image.size(), bases);
  const vokt::engine::PointerSearch found = vokt::engine::FindPointers(image, streams, readings);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> busy;
  for (const KnownStream& s : streams) busy.emplace_back(s.offset, s.offset + s.length);
  std::vector<const FoundPointer*> all;
  for (const FoundPointer& p : found.pointers) all.push_back(&p);
  for (const FoundPointer& p : found.doubtful) all.push_back(&p);
  std::sort(all.begin(), all.end(),
            [](const FoundPointer* a, const FoundPointer* b) { return a->at < b->at; });
  std::uint64_t end = 0;
  for (const FoundPointer* p : all) {
    const unsigned width = p->reading.format->width;
    FUZZ_CHECK(p->at >= end, "two pointers share a byte at %llu",
               static_cast<unsigned long long>(p->at));
    end = p->at + width;
    FUZZ_CHECK(end <= image.size(), "a pointer past the image's end");
    FUZZ_CHECK(p->stream < streams.size(), "a pointer to no stream");
    const auto address =
        vokt::PointerAddress(*p->reading.format, streams[p->stream].offset, p->reading.base);
    FUZZ_CHECK(address && vokt::DecodePointer(*p->reading.format, image.data() + p->at) == *address,
               "a pointer that does not hold its stream's address");
    for (const KnownStream& s : streams) {
      FUZZ_CHECK(!(p->at < s.offset + s.length && s.offset < end), "a pointer inside a stream");
    }
  }
  std::map<std::tuple<std::uint64_t, const vokt::PointerFormat*, std::uint64_t>, std::size_t>
      tables;
  for (const FoundPointer& p : found.pointers) {
    busy.emplace_back(p.at, p.at + p.reading.format->width);
    if (p.table_entries == 0) continue;
    FUZZ_CHECK(p.table_entries >= vokt::engine::kMinTableEntries, "a table too short");
    FUZZ_CHECK(p.at >= p.table_start && (p.at - p.table_start) % p.table_stride == 0 &&
                   (p.at - p.table_start) / p.table_stride < p.table_entries,
               "a table entry off its table's stride");
    ++tables[{p.table_start, p.reading.format, p.reading.base}];
  }
  for (const FoundPointer& p : found.pointers) {
    if (p.table_entries == 0) continue;
    FUZZ_CHECK((tables[{p.table_start, p.reading.format, p.reading.base}] == p.table_entries),
               "a table without all its entries");
  }
  FUZZ_CHECK(tables.size() == found.tables, "tables miscounted");

  for (const quorvane::FillRun& r : quorvane::FindFillRuns(image, busy, least)) {
    FUZZ_CHECK(r.end - r.start >= least && r.end <= image.size(), "a free run too short");
    for (std::uint64_t i = r.start; i < r.end; ++i) {
      FUZZ_CHECK(image[i] == r.fill, "a free run of more than one value");
    }
    for (const auto& [from, to] : busy) {
      FUZZ_CHECK(!(r.start < to && from < r.end), "a free run over a stream or pointer");
    }
  }
  return 0;
}
