// The steps of an in-place insert, each on its own so that each can be
// tested on its own, and so that another command (a patch, a build) can make
// the same guarded change. In order:
//   1. WriteUndoRecordFile: the record of the change beside the image,
//      flushed with its folder entry, before the image is touched;
//   2. WriteNewBytes: the new bytes at the offset, flushed;
//   3. ReadBackMatches: the bytes read back are the new ones, and the room
//      decodes to the input;
//   4. only then is the record removed.
// When 2 or 3 fails, RollBack writes the old bytes back and judges by reading
// them whether they are there; the record goes once they are. InsertInPlace
// runs the four in order. A record left by a run that died part way is put
// right by RestoreFromRecord, which FindUndoRecord finds under any name of
// the image's file in its folder; a record shorter than its header (its
// insert never reached the image) is removed with a note.
//
// None of the steps holds more than the change itself and a buffer of a
// megabyte: a room of any size is streamed through that buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quorvane/stream_bytes.h"
#include "quorvane/undo_record.h"

namespace vokt::platform {
class TImageFile;
}

namespace quorvane {

// A room is held in memory once (its old bytes); --room beyond this is
// refused.
inline constexpr std::uint64_t kMaxRoom = 256u << 20;

// What the steps need of an image: its length, and exact reads, writes and a
// flush at positions (TImageFile's promises).
class PatchTarget {
 public:
  virtual ~PatchTarget() = default;
  virtual std::int64_t Length() const = 0;
  virtual bool ReadAt(std::uint64_t position, void* buffer, std::size_t count) = 0;
  virtual bool WriteAt(std::uint64_t position, const void* data, std::size_t count) = 0;
  virtual bool Flush() = 0;
};

// The image file itself.
class ImageFileTarget final : public PatchTarget {
 public:
  explicit ImageFileTarget(vokt::platform::TImageFile& file) : file_(file) {}
  std::int64_t Length() const override;
  bool ReadAt(std::uint64_t position, void* buffer, std::size_t count) override;
  bool WriteAt(std::uint64_t position, const void* data, std::size_t count) override;
  bool Flush() override;

 private:
  vokt::platform::TImageFile& file_;
};

// Step 1. False when the record could not be made whole and durable; no
// record of that name is left then (one there already stays as it was).
bool WriteUndoRecordFile(const std::string& path, const UndoRecord& change);

// Step 2. False on any failure, after which any part of the span may hold
// the new bytes.
bool WriteNewBytes(PatchTarget& image, const UndoRecord& change);

// Step 3. Whether the image holds the change's new bytes, and the first
// `room` bytes at its offset (room >= the span) decode to exactly `plain`.
bool ReadBackMatches(PatchTarget& image, const UndoRecord& change, std::size_t room,
                     const Bytes& plain);

// Writes the old bytes back and flushes; true when reading them back shows
// them all there, whatever the writes said (a write that failed may still
// have stored them, and one stopped at a file-size limit changed nothing).
bool RollBack(PatchTarget& image, const UndoRecord& change);

// What the span of a change holds now.
enum class SpanState {
  Old,         // the old bytes: as before the change
  New,         // the new bytes
  Torn,        // each byte the old or the new one, some of each
  Foreign,     // some byte is neither: the image was changed otherwise
  Unreadable,  // the span is not all inside the image, or a read failed
};
SpanState StateOfSpan(PatchTarget& image, const UndoRecord& change);

// Steps 1 to 4, for `image` (the name messages show) with its record at
// `undoPath`. JobError saying what the image holds when the change could not
// be made: as it was, or (when the roll-back failed too) torn, with the
// record kept for RestoreFromRecord.
void InsertInPlace(PatchTarget& image, const std::string& imageName, const std::string& undoPath,
                   const UndoRecord& change, std::size_t room, const Bytes& plain);

// The record that an insert on this image left, if any: IMAGE.quorvane-undo,
// or a record beside it whose file identity is the image's (left through
// another name of the same file, a hard link in that folder).
std::optional<std::string> FindUndoRecord(const std::string& image);
// The warning for a job that reads the image, when FindUndoRecord finds a
// record beside it (the image may then hold a torn write); none otherwise.
std::optional<std::string> InterruptedWarning(const std::string& image);

// Puts the image back as the record says it was, and removes the record.
// Refused (JobError saying what is known and what to check) when the record
// is damaged or cut short, belongs to another file, names bytes the image
// does not have, or when some byte of the span is neither its old nor its new
// value. Returns how many bytes were written back (0 when the image already
// held the old bytes, or only the record was left).
//
// A record shorter than its fixed part (empty, or cut short while it was
// written: its insert never reached the image, which is touched only once
// the record is whole) is removed, and `note`, when given, says so.
std::size_t RestoreFromRecord(PatchTarget& image, const std::string& imageName,
                              const std::string& undoPath, std::string* note = nullptr);

}  // namespace quorvane
