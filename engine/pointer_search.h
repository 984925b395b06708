// Finding the pointers to known streams in an image, for a starter build
// manifest: which bytes hold a stream's address, in which pointer format
// (pointer_format.h) and with which base, and how sure each find is.
//
// Every offset of the image is read in every format with every base that
// format and the image make likely; a value that is the address of one of
// the streams is a candidate. Candidates are then judged:
//
// - A table is a run of at least kMinTableEntries candidates of one format
//   and base, evenly spaced (one stride, from the format's width to
//   kMostStride bytes, with no gap), pointing to at least kMinTableTargets
//   different streams. Where chance alone would make runs that long (a
//   16-bit reading of a large image with many streams in its reach), a
//   table needs as many more entries as keep such a run by chance below
//   once in ten thousand images. A run that points to fewer (a byte pattern repeated,
//   a field of zeros) is no table, and its entries are doubtful.
// - Anything else is a lone candidate: one match that may be chance. A lone
//   one is kept as a pointer only in a reading that has a table kept (a
//   format and base the game is seen to use) and whose width makes chance
//   rare in an image of this size (the image is at most a quarter of the
//   values the width holds: 16 KiB for 16 bits, 4 MiB for 24); any other
//   is doubtful, reported apart and never a pointer, since random bytes in
//   a large image match some stream's address in some reading quite often;
//   those of a width chance often matches are only counted, as are the
//   matches to one stream in one reading past kMostPerStream (a field of
//   zeros is the address of a stream at 0 at every offset).
// - Nothing is kept that lies inside a stream (a pointer is not part of
//   packed data), and no two kept pointers share a byte. Where candidates
//   overlap, tables win over lone ones; among tables, the wider format (it
//   explains more of the bytes: an le32 GBA pointer also reads as an le24
//   offset), then the longer table, then the one that starts on a multiple
//   of its width, then the lower offset; among lone ones,
//   the wider format, then the lower offset. A table that loses any entry
//   to a better table is dropped whole and its surviving entries are judged
//   again as a shorter run, so that what is kept as a table is always a
//   whole run.
//
// File-free: the caller hands over the image's bytes and the streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pointer_format.h"

namespace vokt::engine {

inline constexpr std::size_t kMinTableEntries = 3;
inline constexpr std::size_t kMinTableTargets = 3;
inline constexpr std::size_t kMostStride = 32;
// Matches past this many to one stream in one reading are a byte pattern,
// only counted (as `chance`).
inline constexpr std::size_t kMostPerStream = 1024;

// A stream the pointers may point to: where it starts and the bytes it takes.
struct KnownStream {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One way of reading an address: a format and the base added to it.
struct PointerReading {
  const PointerFormat* format = nullptr;
  std::uint64_t base = 0;
};

// The readings tried for an image of `image_size` bytes: every format with
// base 0; the 32-bit ones also with 0x08000000 (a GBA cartridge's address)
// for an image of 32 MiB or less; lorom24 also with 0x800000 (the fast
// mirror) for one of 4 MiB or less; and every format with each of
// `extra_bases`. A base a format cannot hold is left out.
std::vector<PointerReading> LikelyReadings(std::uint64_t image_size,
                                           std::span<const std::uint64_t> extra_bases);

struct FoundPointer {
  std::uint64_t at = 0;    // where its bytes are
  std::size_t stream = 0;  // index into the streams given
  PointerReading reading;
  // 0 for a lone find; else the table it is in: its first entry, its
  // stride and its number of entries.
  std::size_t table_entries = 0;
  std::uint64_t table_start = 0;
  std::uint64_t table_stride = 0;
  // Every candidate, kept or not, that points to the same stream.
  std::size_t candidates = 0;
};

struct PointerSearch {
  std::vector<FoundPointer> pointers;  // kept, in offset order
  // Lone ones of a width chance seldom matches in an image this size, in a
  // reading with no table, and the entries of repeated patterns, in offset
  // order.
  std::vector<FoundPointer> doubtful;
  // Lone ones of a width chance often matches, and matches past
  // kMostPerStream: only counted.
  std::size_t chance = 0;
  std::size_t candidates = 0;  // matches found before judging
  std::size_t tables = 0;      // tables kept
};

// Searches `image` for pointers to `streams` (in any order, apart from each
// other) with the readings given. Throws only bad_alloc.
PointerSearch FindPointers(std::span<const std::uint8_t> image,
                           std::span<const KnownStream> streams,
                           std::span<const PointerReading> readings);

}  // namespace vokt::engine
