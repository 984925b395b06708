/*
 * Changes a span of an image in place so that an interrupted change can be undone. InsertInPlace
 * writes a record of the old and new bytes first, then the change, reads it back, and removes the
 * record last; when a step after the record fails, it puts the old bytes back. A later run finds a
 * leftover record with FindUndoRecord and hands it to RestoreFromRecord, which compares the span
 * with the record before it writes to the image. The record file is the state shared between runs:
 * while it exists, the image may be torn.
 */
#include "quorvane/insert_steps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/file_identity.h"
#include "platform/folders.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "quorvane/errors.h"
#include "quorvane/inputs.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"

namespace quorvane {

namespace {
namespace fs = std::filesystem;

// The buffer a room is streamed through.
constexpr std::size_t kChunk = 1u << 20;

// Calls visit(position in the span, bytes read there, count) for the whole
// span, a chunk at a time; false when a read fails.
template <typename Visit>
bool ReadSpan(PatchTarget& image, std::uint64_t offset, std::size_t span, Visit visit) {
  // The buffer never exceeds the span, so a small room costs little memory. A span of 2.5 MiB is
  // visited as 1 MiB, 1 MiB and 0.5 MiB; an empty span is not visited and counts as read.
  Bytes chunk(std::min(span, kChunk));
  for (std::size_t at = 0; at < span;) {
    const std::size_t n = std::min(chunk.size(), span - at);
    if (!image.ReadAt(offset + at, chunk.data(), n)) return false;
    // A visitor that returns false only ends the walk early, which is no read failure. Callers
    // must therefore keep their own verdict beside the returned value.
    if (!visit(at, chunk.data(), n)) return true;
    at += n;
  }
  return true;
}

// True when the range lies within the image. The count is compared with what is left after the
// offset, because offset + count, which can come from a record file, could wrap round. With length
// 100, offset 90 and count 20, 20 is more than the 10 left, so the range is refused. A negative
// length counts as unreadable.
bool Inside(PatchTarget& image, std::uint64_t offset, std::uint64_t count) {
  const std::int64_t length = image.Length();
  return length >= 0 && offset <= static_cast<std::uint64_t>(length) &&
         count <= static_cast<std::uint64_t>(length) - offset;
}

// True when the bytes decode to exactly `plain`.
bool DecodesTo(const Bytes& room, const Bytes& plain) {
  Bytes out(vokt::kMaxUnpackedSize + 1);
  const vokt::Result r = vokt::Unpack(room.data(), room.size(), out.data(), out.size());
  // The sizes are compared before the contents, so that a stream giving only the beginning of
  // `plain`, or more than it, does not pass.
  return r.ok() && r.written == plain.size() && std::equal(plain.begin(), plain.end(), out.begin());
}

// Needs both results: a mismatch stops the walk with `read` still true, and a failed read can
// leave `same` true.
bool HoldsOldBytes(PatchTarget& image, const UndoRecord& change) {
  bool same = true;
  const bool read = ReadSpan(
      image, change.offset, change.Span(),
      [&](std::size_t at, const std::uint8_t* p, std::size_t n) {
        same = std::equal(p, p + n, change.old_bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return same;
      });
  return read && same;
}

std::string UTF8Of(const fs::path& p) { return vokt::platform::Utf8FromPath(p); }

fs::path PathOf(const std::string& utf8) { return vokt::platform::PathFromUtf8(utf8); }

// Reads just the header, so that searching a folder does not load whole records. A file that
// cannot be opened or is shorter than a header gives nullopt.
std::optional<UndoHeader> HeaderOfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(kUndoHeaderSize);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return std::nullopt;
  }
  return DecodeUndoHeader(bytes);
}

// The most a record may take: the largest room, the longest stream, and the
// fixed part and checksum.
constexpr std::size_t kMaxRecordBytes = kMaxRoom + vokt::kMaxPackedSize + kUndoHeaderSize + 8;

// What a damaged record still tells: the message for RestoreFromRecord.
std::string DamagedRecordMessage(PatchTarget& image, const std::string& imageName,
                                 const std::string& undo, const Bytes& bytes) {
  const std::optional<UndoHeader> h = DecodeUndoHeader(bytes);
  if (!h) {
    return undo +
           " is not a complete undo record, nor even the start of one (cut short before its "
           "first 64 bytes, damaged, or not a record at all), so it tells nothing of " +
           InputName(imageName) + ". Check the image, and remove " + undo + " to go on";
  }
  // The old bytes and the new head, as far as the file still has them.
  const std::size_t body = bytes.size() - kUndoHeaderSize;
  // The caller has already dealt with files shorter than the header, so `body` cannot wrap below
  // zero. The old bytes come first and the new head takes what remains: with a span of 100, a head
  // of 40 and a body of 120, all 100 old bytes and 20 of the new ones are kept.
  const std::size_t oldKept = static_cast<std::size_t>(std::min<std::uint64_t>(h->span, body));
  const std::size_t newKept =
      static_cast<std::size_t>(std::min<std::uint64_t>(h->head, body - oldKept));
  const auto* old = bytes.data() + kUndoHeaderSize;
  std::string holds;
  if (!Inside(image, h->offset, h->span)) {
    holds = "which lie past the end of the image";
  } else {
    Bytes now(oldKept);
    const bool read = image.ReadAt(h->offset, now.data(), now.size());
    Bytes nowHead(newKept);
    const bool readHead = image.ReadAt(h->offset, nowHead.data(), nowHead.size());
    // An empty range equals anything, so each comparison below also asks that some bytes were
    // kept. The old bytes are tried first and win when both match.
    if (!read || !readHead) {
      holds = "which cannot be read";
    } else if (oldKept != 0 && std::equal(now.begin(), now.end(), old)) {
      holds = "where the image holds the old bytes (the " + std::to_string(oldKept) +
              " the record still keeps): most likely it is as it was before that insert";
    } else if (newKept != 0 && std::equal(nowHead.begin(), nowHead.end(), old + oldKept)) {
      holds = "where the image holds the new stream (the first " + std::to_string(newKept) +
              " bytes the record still keeps): most likely that insert wrote it";
    } else {
      holds = "where the image matches neither the old nor the new bytes the record keeps";
    }
  }
  // Header, old bytes, new head and the 8 bytes of checksum: the layout WriteUndoRecordFile
  // writes.
  const std::uint64_t whole = kUndoHeaderSize + h->span + h->head + 8;
  return undo + " is not a complete undo record (" + std::to_string(bytes.size()) +
         " bytes where a whole one has " + std::to_string(whole) +
         ", or its checksum does not match: cut short or damaged): it was made for " +
         std::to_string(h->span) + " bytes at " + OffsetText(h->offset) + " of " +
         InputName(imageName) + ", " + holds + ". Check them, and remove " + undo + " to go on";
}
}  // namespace

std::int64_t ImageFileTarget::Length() const { return file_.Length(); }
bool ImageFileTarget::ReadAt(std::uint64_t position, void* buffer, std::size_t count) {
  return file_.ReadAt(position, buffer, count);
}
bool ImageFileTarget::WriteAt(std::uint64_t position, const void* data, std::size_t count) {
  return file_.WriteAt(position, data, count);
}
bool ImageFileTarget::Flush() { return file_.Flush(); }

// Lays the record out as header, old bytes, new bytes and checksum. DamagedRecordMessage finds the
// parts by this order, so the two must change together.
bool WriteUndoRecordFile(const std::string& path, const UndoRecord& change) {
  const Bytes header = EncodeUndoHeader(change);
  const std::uint64_t sum = UndoChecksum(change, header);
  std::uint8_t tail[8];
  // The checksum is stored lowest byte first whatever the machine's own byte order: a sum of
  // 0x0102 becomes 02 01 followed by six zeros.
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(sum >> (8 * i));
  return vokt::platform::WriteNewFileDurably(path,
                                             {{header.data(), header.size()},
                                              {change.old_bytes.data(), change.Span()},
                                              {change.new_bytes.data(), change.new_bytes.size()},
                                              {tail, sizeof tail}});
}

// Writes the new bytes, then the fill byte over the rest of the span, and flushes once at the end.
// With 40 new bytes and a span of 100, the fill covers positions 40 to 99. False may leave the
// span half written, so the caller has to roll back.
bool WriteNewBytes(PatchTarget& image, const UndoRecord& change) {
  const std::size_t head = std::min(change.new_bytes.size(), change.Span());
  if (!image.WriteAt(change.offset, change.new_bytes.data(), head)) return false;
  // One block of fill is reused for the whole rest. It is empty only when nothing is left to fill,
  // and then the loop does not run, so `n` cannot be zero in it.
  const Bytes fill(std::min(change.Span() - head, kChunk), change.fill);
  for (std::size_t at = head; at < change.Span();) {
    const std::size_t n = std::min(fill.size(), change.Span() - at);
    if (!image.WriteAt(change.offset + at, fill.data(), n)) return false;
    at += n;
  }
  return image.Flush();
}

// Makes two checks: each byte of the span is the one meant to be written, and the room as it now
// stands decodes to `plain`. The second also covers bytes of the room past the span, which the
// change left alone but a decoder may read.
bool ReadBackMatches(PatchTarget& image, const UndoRecord& change, std::size_t room,
                     const Bytes& plain) {
  bool same = true;
  const bool read = ReadSpan(image, change.offset, change.Span(),
                             [&](std::size_t at, const std::uint8_t* p, std::size_t n) {
                               for (std::size_t i = 0; same && i < n; ++i) {
                                 same = p[i] == change.NewByte(at + i);
                               }
                               return same;
                             });
  if (!read || !same) return false;
  // A stream ends within its first 65535 bytes: no more of the room is read.
  Bytes stream(std::min<std::size_t>(room, vokt::kMaxPackedSize + 1));
  return image.ReadAt(change.offset, stream.data(), stream.size()) && DecodesTo(stream, plain);
}

// The results of the write and the flush are ignored on purpose, as what the image holds
// afterwards decides. If the failed change never reached the image, a rollback that cannot write
// either still succeeds.
bool RollBack(PatchTarget& image, const UndoRecord& change) {
  (void)image.WriteAt(change.offset, change.old_bytes.data(), change.Span());
  (void)image.Flush();
  return HoldsOldBytes(image, change);
}

// Compares each byte of the span with its old and its new value. With old 10 20 30 and new 10 40
// 50, an image holding 10 40 30 is Torn, and one holding 10 40 99 is Foreign. A byte the change
// does not alter counts as both old and new.
SpanState StateOfSpan(PatchTarget& image, const UndoRecord& change) {
  if (!Inside(image, change.offset, change.Span())) return SpanState::Unreadable;
  bool allOld = true, allNew = true, foreign = false;
  const bool read = ReadSpan(image, change.offset, change.Span(),
                             [&](std::size_t at, const std::uint8_t* p, std::size_t n) {
                               for (std::size_t i = 0; i < n; ++i) {
                                 const bool isOld = p[i] == change.old_bytes[at + i];
                                 const bool isNew = p[i] == change.NewByte(at + i);
                                 allOld = allOld && isOld;
                                 allNew = allNew && isNew;
                                 foreign = foreign || (!isOld && !isNew);
                               }
                               return !foreign;
                             });
  if (!read) return SpanState::Unreadable;
  // A foreign byte clears allOld and allNew too, so without this test the span would pass for Torn
  // and be written over.
  if (foreign) return SpanState::Foreign;
  // Old is tested before New, so a change that alters nothing counts as Old and needs no write.
  if (allOld) return SpanState::Old;
  return allNew ? SpanState::New : SpanState::Torn;
}

// Returns only when the change is in the image, has been read back, and its record is gone; every
// other outcome is a JobError. `change` must hold the bytes the image has now, since they are all
// a rollback can restore.
void InsertInPlace(PatchTarget& image, const std::string& imageName, const std::string& undoPath,
                   const UndoRecord& change, std::size_t room, const Bytes& plain) {
  const std::string undo = OutputName(undoPath);
  // The record has to be complete before the first byte of the image changes; otherwise an
  // interruption during the write would leave nothing to restore from.
  if (!WriteUndoRecordFile(undoPath, change)) {
    throw JobError("cannot write the undo record " + undo +
                   " beside the image (disk full, or the folder cannot be written?); " +
                   InputName(imageName) + " is unchanged");
  }
  const bool written = WriteNewBytes(image, change) && ReadBackMatches(image, change, room, plain);
  // Removing the record completes the insert. If it cannot be removed, a good change is undone as
  // well, because the next insert or recover would take the leftover for an interrupted run and
  // put the old bytes back.
  if (written && vokt::platform::RemoveFile(undoPath)) return;

  // The removal is tried again after the rollback, and a record that no longer exists counts as
  // removed.
  if (RollBack(image, change) &&
      (vokt::platform::RemoveFile(undoPath) || !vokt::platform::IsExistingFile(undoPath))) {
    throw JobError(std::string(written ? "cannot remove the undo record " + undo
                                       : "cannot write and check the new stream in " +
                                             InputName(imageName) +
                                             " (disk error or a file-size limit?)") +
                   "; " + InputName(imageName) + " is unchanged");
  }
  throw JobError("writing " + InputName(imageName) +
                 " failed, and so did putting its old bytes back; " + undo +
                 " keeps them: run 'quorvane recover " + imageName +
                 "' once the disk works, and it puts them back");
}

// Looks first under the name made from the image's own, then in the image's folder for a record
// whose header names the same device and file index. The second way finds the record of an image
// that was renamed within its folder since.
std::optional<std::string> FindUndoRecord(const std::string& image) {
  const std::string own = UndoPathFor(image);
  if (vokt::platform::IsExistingFile(own)) return own;
  const vokt::platform::TFileIdentity id = vokt::platform::IdentityOfPath(image);
  if (!id.known) return std::nullopt;
  fs::path folder = PathOf(image).parent_path();
  // A bare file name has an empty parent path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  // The error_code forms keep a folder that cannot be listed from throwing; the search then ends
  // with no record found.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = UTF8Of(it->path());
    if (!IsUndoPath(name)) continue;
    const std::optional<UndoHeader> h = HeaderOfFile(it->path());
    if (!h || h->device != id.device || h->file_index != id.index) continue;
    // The name it was left under must still be that file, or gone: a number
    // the system has given to a new file since is no match.
    const std::string leftFor = name.substr(0, name.size() - UndoPathFor("").size());
    // If a.img was renamed to b.img, a.img is gone and its record is accepted for b.img. If
    // another file is called a.img by now, the record is passed over.
    const vokt::platform::TFileIdentity then = vokt::platform::IdentityOfPath(leftFor);
    if (then.known && !then.SameAs(id)) continue;
    return name;
  }
  return std::nullopt;
}

// Only looks and changes nothing. The record also exists while an insert is still at work, so it
// proves an interruption only to a caller that holds the image.
std::optional<std::string> InterruptedWarning(const std::string& image) {
  const std::optional<std::string> undo = FindUndoRecord(image);
  if (!undo) return std::nullopt;
  return "warning: an insert into " + InputName(image) + " was interrupted and left " +
         OutputName(*undo) + ": the image may hold a torn write; 'quorvane recover " + image +
         "' puts its old bytes back";
}

// Puts the image back as the record has it and removes the record. Returns the length of the span
// when it was written back, however few bytes differed, or 0 when the image needed no write.
// `note` is set only for a record shorter than its header. When the record is damaged or does not
// fit the image, it throws and leaves both as they are.
std::size_t RestoreFromRecord(PatchTarget& image, const std::string& imageName,
                              const std::string& undoPath, std::string* note) {
  const std::string undo = OutputName(undoPath);
  Bytes bytes;
  try {
    // The limit keeps a huge file that merely bears a record's name from being loaded whole.
    bytes = ReadInput(undoPath, kMaxRecordBytes);
  } catch (const JobError& e) {
    throw JobError(std::string(e.what()) + " (the undo record of " + InputName(imageName) +
                   "); check it and the image, and remove it to go on");
  }
  // A record is whole on disk before the image is touched, so one shorter
  // than its header (empty, or cut short by a kill or a full disk while it
  // was written) means its insert never changed the image: it only stands in
  // the way.
  if (bytes.size() < kUndoHeaderSize) {
    if (!vokt::platform::RemoveFile(undoPath)) {
      throw JobError("cannot remove " + undo + ", an undo record cut short before its insert " +
                     "changed anything; remove it to go on");
    }
    if (note != nullptr) {
      *note = "removed " + undo + ": an undo record cut short (" + std::to_string(bytes.size()) +
              " bytes) before its insert changed anything in " + InputName(imageName);
    }
    return 0;
  }
  std::optional<UndoRecord> record = TakeUndo(bytes);
  if (!record) throw JobError(DamagedRecordMessage(image, imageName, undo, bytes));

  const vokt::platform::TFileIdentity id = vokt::platform::IdentityOfPath(imageName);
  // A device and index that are both zero mean that the record names no file, so the comparison of
  // bytes below has to decide alone.
  const bool identityKept = record->device != 0 || record->file_index != 0;
  if (identityKept && id.known && (id.device != record->device || id.index != record->file_index)) {
    throw JobError(undo + " was left by an insert on another file than " + InputName(imageName) +
                   " is now (it was replaced or copied since?): check which, and remove " + undo +
                   " to go on");
  }
  const SpanState state = StateOfSpan(image, *record);
  if (state == SpanState::Unreadable) {
    throw JobError(undo + " names bytes " + InputName(imageName) +
                   " does not have; check the image and remove " + undo + " to go on");
  }
  // Bytes that are neither old nor new were written by something else since, and a rollback would
  // destroy them.
  if (state == SpanState::Foreign) {
    throw JobError(InputName(imageName) + " has changed since an insert was interrupted at " +
                   OffsetText(record->offset) + ": its undo record " + undo +
                   " no longer fits it. Check the image and remove " + undo + " to go on");
  }
  std::size_t putBack = 0;
  // New is rolled back like Torn: with the record still there, the insert did not finish, even if
  // all its bytes arrived.
  if (state != SpanState::Old) {
    if (!RollBack(image, *record)) {
      throw JobError("cannot put back the bytes an interrupted insert changed in " +
                     InputName(imageName) + "; " + undo + " keeps them, try again");
    }
    putBack = record->Span();
  }
  // The record goes last, once the old bytes are known to be in the image. If the run is cut off
  // before this, the next one finds the span Old and has only the record to remove.
  if (!vokt::platform::RemoveFile(undoPath)) {
    throw JobError("cannot remove " + undo +
                   " (the image is as it was before the interrupted insert); remove it to go on");
  }
  return putBack;
}

}  // namespace quorvane
