// The undo record reader against its writer: any bytes at all are either
// refused or a record that the writer turns back into exactly those bytes,
// and the fixed part read on its own agrees with the whole. A refused input
// is left as it was by TakeUndo. Input: the bytes of a record file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "quorvane/undo_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<std::uint8_t> taken = bytes;
  const std::optional<quorvane::UndoRecord> record = quorvane::TakeUndo(taken);
  const std::optional<quorvane::UndoHeader> header = quorvane::DecodeUndoHeader(bytes);
  if (!record) {
    FUZZ_CHECK(taken == bytes, "a refused record was changed");
    return 0;
  }
  FUZZ_CHECK(taken.empty(), "a taken record left %zu bytes behind", taken.size());
  FUZZ_CHECK(header.has_value(), "a record whose fixed part does not read");
  FUZZ_CHECK(header->offset == record->offset && header->span == record->Span() &&
                 header->head == record->new_bytes.size() && header->fill == record->fill &&
                 header->device == record->device && header->file_index == record->file_index,
             "the fixed part and the record disagree");
  FUZZ_CHECK(record->new_bytes.size() <= record->Span(), "a head longer than the span");
  FUZZ_CHECK(quorvane::EncodeUndo(*record) == bytes, "the record does not write back as read");
  return 0;
}
