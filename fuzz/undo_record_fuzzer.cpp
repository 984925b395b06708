// The reader of quorvane's undo record (quorvane/undo_record.h) on any bytes,
// as `quorvane insert` finds a record left beside an image: a crash may have
// cut it anywhere, and anyone may have put a file of that name there.
//
//   * DecodeUndo ends on any bytes and reads only them (an exact-size heap
//     copy, so ASan sees an overrun); what it accepts encodes back to the
//     very same bytes, so nothing in a record is ignored;
//   * a record built from the input's bytes decodes back to itself, and
//     with any one byte changed, or cut short anywhere, is refused: an
//     insert never rolls an image back from a torn or altered record.
//
// Input: the bytes as a record; also, from the same bytes, a record with
// the first 8 bytes as its offset and the rest split in old and new halves.
// The last two input bytes pick the byte changed and the place of the cut.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "quorvane/undo_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Equal(const quorvane::UndoRecord& a, const quorvane::UndoRecord& b) {
  return a.offset == b.offset && a.old_bytes == b.old_bytes && a.new_bytes == b.new_bytes;
}

quorvane::UndoRecord RecordFrom(const std::uint8_t* data, std::size_t size) {
  quorvane::UndoRecord r;
  for (std::size_t i = 0; i < 8 && i < size; ++i) r.offset = r.offset << 8 | data[i];
  const std::size_t start = size < 8 ? size : 8;
  const std::size_t half = (size - start) / 2;
  r.old_bytes.assign(data + start, data + start + half);
  r.new_bytes.assign(data + start + half, data + start + 2 * half);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  if (const std::optional<quorvane::UndoRecord> read = quorvane::DecodeUndo(bytes)) {
    FUZZ_CHECK(read->old_bytes.size() == read->new_bytes.size(),
               "a record of %zu old bytes and %zu new ones", read->old_bytes.size(),
               read->new_bytes.size());
    FUZZ_CHECK(quorvane::EncodeUndo(*read) == bytes,
               "an accepted record does not encode back to its bytes");
  }

  const quorvane::UndoRecord record = RecordFrom(data, size);
  const Bytes encoded = quorvane::EncodeUndo(record);
  const std::optional<quorvane::UndoRecord> back = quorvane::DecodeUndo(encoded);
  FUZZ_CHECK(back.has_value() && Equal(*back, record), "a record does not decode back");

  const std::size_t pick = size >= 2 ? std::size_t{data[size - 2]} << 8 | data[size - 1] : size;
  Bytes changed = encoded;
  const std::size_t at = pick % changed.size();
  changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << (pick % 8)));
  FUZZ_CHECK(!quorvane::DecodeUndo(changed).has_value(), "a record with byte %zu changed is read",
             at);

  const Bytes cut(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(pick % encoded.size()));
  FUZZ_CHECK(!quorvane::DecodeUndo(cut).has_value(), "a record cut to %zu of %zu bytes is read",
             cut.size(), encoded.size());
  Bytes longer = encoded;
  longer.push_back(0);
  FUZZ_CHECK(!quorvane::DecodeUndo(longer).has_value(), "a record with a byte more is read");
  return 0;
}
