// The reader of quorvane's undo record (quorvane/undo_record.h) on any bytes,
// as `quorvane insert` finds a record left beside an image: a crash may have
// cut it anywhere, and anyone may have put a file of that name there.
//
//   * DecodeUndo ends on any bytes and reads only them (an exact-size heap
//     copy, so ASan sees an overrun); what it accepts encodes back to the
//     very same bytes, so nothing in a record is ignored; its fixed part is
//     what DecodeUndoHeader reads, and TakeUndo gives the same record;
//   * a record built from the input's bytes decodes back to itself, and
//     with any one bit changed, cut short anywhere, or a byte longer, is
//     refused: an insert never rolls an image back from a torn or altered
//     record.
//
// Input: the bytes as a record; also, from the same bytes, a record: the
// first 8 bytes its offset, the next ones its identity and fill byte, the
// rest split into the old bytes and a head of new ones no longer than them.
// The last two input bytes pick the bit changed and the place of the cut.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "quorvane/undo_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Equal(const quorvane::UndoRecord& a, const quorvane::UndoRecord& b) {
  return a.offset == b.offset && a.old_bytes == b.old_bytes && a.new_bytes == b.new_bytes &&
         a.fill == b.fill && a.device == b.device && a.file_index == b.file_index;
}

quorvane::UndoRecord RecordFrom(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const auto next = [&](std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes && at < size; ++i) v = v << 8 | data[at++];
    return v;
  };
  quorvane::UndoRecord r;
  r.offset = next(8);
  r.device = next(2);
  r.file_index = next(2);
  r.fill = static_cast<std::uint8_t>(next(1));
  const std::size_t rest = size - at;
  const std::size_t span = rest - rest / 3;
  r.old_bytes.assign(data + at, data + at + span);
  r.new_bytes.assign(data + at + span, data + size);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  const std::optional<quorvane::UndoRecord> read = quorvane::DecodeUndo(bytes);
  Bytes taken = bytes;
  const std::optional<quorvane::UndoRecord> took = quorvane::TakeUndo(taken);
  FUZZ_CHECK(read.has_value() == took.has_value() && (!read || Equal(*read, *took)),
             "TakeUndo and DecodeUndo differ");
  FUZZ_CHECK(read ? taken.empty() : taken == bytes, "TakeUndo left %zu of %zu bytes",
             taken.size(), bytes.size());
  if (read) {
    FUZZ_CHECK(read->new_bytes.size() <= read->old_bytes.size(),
               "a record of %zu old bytes and %zu new ones", read->old_bytes.size(),
               read->new_bytes.size());
    FUZZ_CHECK(quorvane::EncodeUndo(*read) == bytes,
               "an accepted record does not encode back to its bytes");
    const std::optional<quorvane::UndoHeader> h = quorvane::DecodeUndoHeader(bytes);
    FUZZ_CHECK(h && h->offset == read->offset && h->span == read->old_bytes.size() &&
                   h->head == read->new_bytes.size() && h->fill == read->fill &&
                   h->device == read->device && h->file_index == read->file_index,
               "the fixed part says otherwise than the record");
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

  const Bytes cut(encoded.begin(),
                  encoded.begin() + static_cast<std::ptrdiff_t>(pick % encoded.size()));
  FUZZ_CHECK(!quorvane::DecodeUndo(cut).has_value(), "a record cut to %zu of %zu bytes is read",
             cut.size(), encoded.size());
  Bytes longer = encoded;
  longer.push_back(0);
  FUZZ_CHECK(!quorvane::DecodeUndo(longer).has_value(), "a record with a byte more is read");
  return 0;
}
