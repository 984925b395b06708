// The undo record of an in-place insert: which bytes of an image an insert
// is about to change, as they were and as they will be.
//
// It is written (and flushed) beside the image before the first byte of the
// image changes, and removed once the new bytes have been read back and
// checked, so whenever a record is left the image may hold a torn write that
// the record can take back. Layout (integers little-endian):
//   "quorvane undo 1\n"  16 bytes
//   offset               8 bytes
//   length n             8 bytes
//   old bytes            n bytes
//   new bytes            n bytes
//   FNV-1a 64 of all the above   8 bytes
// The checksum tells a complete record from one cut short by a crash while
// it was written, which is also a crash before the image was touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct UndoRecord {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> new_bytes;  // as long as old_bytes
};

// Where the record of an image lives: beside it, under a name of its own.
std::string UndoPathFor(const std::string& image);

std::vector<std::uint8_t> EncodeUndo(const UndoRecord& record);
// The record, or nothing when the bytes are not a complete one.
std::optional<UndoRecord> DecodeUndo(const std::vector<std::uint8_t>& bytes);

}  // namespace quorvane
