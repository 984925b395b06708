// The undo record of an in-place insert: which bytes of an image an insert
// is about to change, as they were and as they will be, and which file they
// belong to.
//
// It is written (and flushed) beside the image before the first byte of the
// image changes, and removed once the new bytes have been read back and
// checked, so whenever a record is left the image may hold a torn write that
// the record can take back. The new bytes of a room are a stream of at most
// 65535 bytes and, with --fill, one byte repeated to the end of the room, so
// the record keeps the stream and the fill byte rather than the room's new
// bytes one by one: with a large --room it is then one copy of the old
// bytes, not two. Layout (integers little-endian):
//   "quorvane undo 2\n"  16 bytes
//   device               8 bytes  } the image's identity (file_identity.h),
//   file index           8 bytes  } 0 and 0 when it was not known
//   offset               8 bytes
//   span n               8 bytes  how many bytes of the image change
//   head k               8 bytes  the new bytes given one by one, k <= n
//   fill                 8 bytes  the low byte: new bytes k to n-1
//   old bytes            n bytes
//   new head             k bytes
//   FNV-1a 64 of all the above   8 bytes
// The checksum tells a complete record from one cut short by a crash while
// it was written (which is also a crash before the image was touched) or
// damaged since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct UndoRecord {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> old_bytes;  // the span as it was
  std::vector<std::uint8_t> new_bytes;  // the first bytes of the new span (at most all)
  std::uint8_t fill = 0;                // the new span's bytes past new_bytes
  std::uint64_t device = 0;             // the image's identity; both 0: unknown
  std::uint64_t file_index = 0;

  std::size_t Span() const { return old_bytes.size(); }
  std::uint8_t NewByte(std::size_t i) const { return i < new_bytes.size() ? new_bytes[i] : fill; }
};

// What the fixed part of a record says, which can be read even when the rest
// is missing or damaged.
struct UndoHeader {
  std::uint64_t device = 0;
  std::uint64_t file_index = 0;
  std::uint64_t offset = 0;
  std::uint64_t span = 0;
  std::uint64_t head = 0;
  std::uint8_t fill = 0;
};
inline constexpr std::size_t kUndoHeaderSize = 64;

// Where the record of an image lives: beside it, under a name of its own.
std::string UndoPathFor(const std::string& image);
// Whether a file name is one of a record (ends in the record's suffix).
bool IsUndoPath(const std::string& path);

// The record's bytes: the fixed part, and then, after the old bytes and the
// new head, the checksum of all of them (UndoChecksum).
std::vector<std::uint8_t> EncodeUndoHeader(const UndoRecord& record);
std::uint64_t UndoChecksum(const UndoRecord& record, const std::vector<std::uint8_t>& header);
// The whole record in one buffer (the tests' and the fuzzer's way; insert
// writes the pieces without joining them).
std::vector<std::uint8_t> EncodeUndo(const UndoRecord& record);

// The fixed part, or nothing when the bytes do not begin with one (too
// short, another magic, a head longer than the span).
std::optional<UndoHeader> DecodeUndoHeader(const std::vector<std::uint8_t>& bytes);
// The record, or nothing when the bytes are not a complete one.
std::optional<UndoRecord> DecodeUndo(const std::vector<std::uint8_t>& bytes);
// The same, taking the bytes over when they are a record (they are left
// empty then, and as they were otherwise), so that a large record is never
// held twice.
std::optional<UndoRecord> TakeUndo(std::vector<std::uint8_t>& bytes);

}  // namespace quorvane
