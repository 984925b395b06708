// quorvane insert IMAGE OFFSET IN [--smallest] [--room N] [--fill BYTE]
//                 [--dry-run] [-o NEWIMAGE] [-f] [--json]
// packs IN and puts the stream into IMAGE at OFFSET, in the room the old
// stream took (or --room bytes), never past it.
//
// The image is complete or untouched, without copying it: images can be
// discs of gigabytes and the change is at most the room. Only the bytes that
// change are written, in place, and an undo record makes that safe:
//   1. the old and new bytes of the room go to IMAGE.quorvane-undo, flushed
//      to the device, folder entry included, before the image is touched;
//   2. the new bytes are written at the offset and flushed;
//   3. they are read back and decoded: they must give IN's bytes;
//   4. only then is the undo record removed, and success reported.
// Any failure in 2 to 4 writes the old bytes back and checks them by reading
// them back; the record goes once the old bytes are seen in the image. If the
// process dies in between (a crash, a power cut), the record stays, and the
// next `quorvane insert` on that image finds it and puts the old bytes back
// before it does anything else, so a run that never said it was done leaves
// the image as it was. It does that only when every byte of the room is
// still the old or the new one; an image changed since is left alone, and
// the record with it, for the user to judge. --dry-run and -o refuse while a
// record is there, as the image may then hold a torn write.
//
// -o NEWIMAGE copies the image with the new bytes in place through the
// no-loss output layer instead, and reads the result back the same way.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/file_identity.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/json_report.h"
#include "quorvane/undo_record.h"

namespace quorvane {

namespace {
// A room is held in memory, old and new; --room beyond this is refused.
constexpr std::uint64_t kMaxRoom = 256u << 20;

struct InsertOptions {
  std::string image;
  std::string offset;
  std::string input;
  std::string room;
  std::string fill;
  std::string output;
  bool smallest = false;
  bool dryRun = false;
  bool force = false;
  bool json = false;
};

// Reads exactly n bytes at a position, from whichever file the job holds.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  virtual std::int64_t Length() const = 0;
  virtual bool ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t n) = 0;
};

class PatchReader final : public ImageReader {
 public:
  explicit PatchReader(vokt::platform::TImageFile& f) : file_(f) {}
  std::int64_t Length() const override { return file_.Length(); }
  bool ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t n) override {
    return file_.ReadAt(position, buffer, n);
  }

 private:
  vokt::platform::TImageFile& file_;
};

class InputReader final : public ImageReader {
 public:
  explicit InputReader(vokt::platform::TInputFile& f) : file_(f) {}
  std::int64_t Length() const override { return file_.Length(); }
  bool ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t n) override {
    return file_.SetPosition(position) && file_.Read(buffer, n) == static_cast<std::int64_t>(n);
  }

 private:
  vokt::platform::TInputFile& file_;
};

Bytes ReadRange(ImageReader& reader, const std::string& image, std::uint64_t at, std::size_t n) {
  Bytes bytes(n);
  if (!reader.ReadAt(at, bytes.data(), n)) throw JobError("cannot read " + InputName(image));
  return bytes;
}

// True when the room holds the stream of `plain` and nothing more is needed.
bool DecodesTo(const Bytes& room, const Bytes& plain) {
  Bytes out(vokt::kMaxUnpackedSize + 1);
  const vokt::Result r = vokt::Unpack(room.data(), room.size(), out.data(), out.size());
  return r.ok() && r.written == plain.size() && std::equal(plain.begin(), plain.end(), out.begin());
}

// Puts back the old bytes that an interrupted insert left a record of.
void RecoverInterrupted(vokt::platform::TImageFile& file, const std::string& image) {
  const std::string undoPath = UndoPathFor(image);
  const std::string undo = OutputName(undoPath);
  std::optional<UndoRecord> record;
  try {
    record = DecodeUndo(ReadInput(undoPath, 2 * kMaxRoom + 64));
  } catch (const JobError&) {
  }
  if (!record) {
    throw JobError(undo +
                   " is not a complete undo record; an insert that stops while writing "
                   "it has not touched the image yet. Check " +
                   InputName(image) + " and remove " + undo + " to go on");
  }
  const std::size_t n = record->old_bytes.size();
  Bytes now(n);
  const std::int64_t length = file.Length();
  const bool inside = length >= 0 && record->offset <= static_cast<std::uint64_t>(length) &&
                      n <= static_cast<std::uint64_t>(length) - record->offset;
  if (!inside || !file.ReadAt(record->offset, now.data(), n)) {
    throw JobError(undo + " names bytes " + InputName(image) +
                   " does not have; check the image "
                   "and remove " +
                   undo + " to go on");
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (now[i] != record->old_bytes[i] && now[i] != record->new_bytes[i]) {
      throw JobError(InputName(image) + " has changed since an insert was interrupted at " +
                     OffsetText(record->offset) + ": its undo record " + undo +
                     " no longer fits it. Check the image and remove " + undo + " to go on");
    }
  }
  if (now != record->old_bytes) {
    Bytes back(n);
    if (!file.WriteAt(record->offset, record->old_bytes.data(), n) || !file.Flush() ||
        !file.ReadAt(record->offset, back.data(), n) || back != record->old_bytes) {
      throw JobError("cannot put back the bytes an interrupted insert changed in " +
                     InputName(image) + "; " + undo + " keeps them, try again");
    }
    Note("insert: put back the " + std::to_string(n) + " bytes at " + OffsetText(record->offset) +
         " of " + InputName(image) + " that an interrupted insert had changed");
  }
  if (!vokt::platform::RemoveFile(undoPath)) {
    throw JobError("cannot remove " + undo +
                   " (the image is as it was before the interrupted "
                   "insert); remove it to go on");
  }
}

// Writes the span in place under the protection of an undo record.
void PatchInPlace(vokt::platform::TImageFile& file, const std::string& image, std::uint32_t offset,
                  const Bytes& oldSpan, const Bytes& newSpan, const Bytes& plain,
                  std::size_t room) {
  const std::string undoPath = UndoPathFor(image);
  const std::string undo = OutputName(undoPath);
  const Bytes record = EncodeUndo({offset, oldSpan, newSpan});
  if (!vokt::platform::WriteNewFileDurably(undoPath, record.data(), record.size())) {
    throw JobError("cannot write the undo record " + undo +
                   " beside the image (disk full, or "
                   "the folder cannot be written?); " +
                   InputName(image) + " is unchanged");
  }
  bool ok = file.WriteAt(offset, newSpan.data(), newSpan.size()) && file.Flush();
  Bytes back(room);
  ok = ok && file.ReadAt(offset, back.data(), room) &&
       std::equal(newSpan.begin(), newSpan.end(), back.begin()) && DecodesTo(back, plain);
  if (ok && vokt::platform::RemoveFile(undoPath)) return;

  // Whether the old bytes went back is judged by reading them, not by the
  // writes' results: a write that failed may still have stored them, and one
  // that failed at a file-size limit never changed what lies past it.
  (void)file.WriteAt(offset, oldSpan.data(), oldSpan.size());
  (void)file.Flush();
  Bytes restored(oldSpan.size());
  const bool undone = file.ReadAt(offset, restored.data(), restored.size()) && restored == oldSpan;
  if (undone &&
      (vokt::platform::RemoveFile(undoPath) || !vokt::platform::IsExistingFile(undoPath))) {
    throw JobError(std::string(ok ? "cannot remove the undo record " + undo
                                  : "cannot write and check the new stream in " + InputName(image) +
                                        " (disk error or a file-size limit?)") +
                   "; " + InputName(image) + " is unchanged");
  }
  throw JobError("writing " + InputName(image) +
                 " failed, and so did putting its old bytes "
                 "back; " +
                 undo +
                 " keeps them: run 'quorvane insert' on the image again "
                 "once the disk works, and it puts them back first");
}

// Copies the image with the span replaced into a new file.
void WritePatchedCopy(ImageReader& reader, const std::string& image, const std::string& output,
                      bool force, std::uint32_t offset, const Bytes& newSpan) {
  CheckOutputAllowed(output, force);
  vokt::platform::TOutputFile out;
  if (!out.Open(output)) {
    throw JobError("cannot write " + OutputName(output) +
                   ": check the folder may be written, "
                   "and the file is not read-only or held by another program");
  }
  const std::uint64_t length = static_cast<std::uint64_t>(reader.Length());
  const bool showProgress = vokt::platform::StderrIsTerminal();
  const auto start = std::chrono::steady_clock::now();
  auto lastShown = start;
  bool shown = false;
  Bytes chunk(1u << 20);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
    if (!reader.ReadAt(at, chunk.data(), n)) throw JobError("cannot read " + InputName(image));
    // The part of the span inside this chunk.
    const std::uint64_t spanEnd = std::uint64_t{offset} + newSpan.size();
    const std::uint64_t from = std::max<std::uint64_t>(at, offset);
    const std::uint64_t to = std::min<std::uint64_t>(at + n, spanEnd);
    for (std::uint64_t p = from; p < to; ++p) chunk[p - at] = newSpan[p - offset];
    if (!out.Write(chunk.data(), n)) {
      throw JobError("cannot write " + OutputName(output) + " (disk full or a file-size limit?); " +
                     InputName(image) + " is unchanged and no new image was made");
    }
    at += n;
    const auto now = std::chrono::steady_clock::now();
    if (showProgress && now - start > std::chrono::seconds(1) &&
        now - lastShown > std::chrono::milliseconds(250)) {
      (void)vokt::platform::WriteStderr("\rquorvane: insert: copying " + InputName(image) + ": " +
                                        std::to_string(at * 100 / length) + "%");
      lastShown = now;
      shown = true;
    }
  }
  if (shown) (void)vokt::platform::WriteStderr("\n");
  if (!out.Commit()) {
    throw JobError("cannot write " + OutputName(output) + " (disk full or a file-size limit?); " +
                   InputName(image) + " is unchanged and no new image was made");
  }
}

std::string ByteText(std::uint8_t b) {
  return std::string("0x") + "0123456789ABCDEF"[b >> 4] + "0123456789ABCDEF"[b & 15];
}

std::string CountText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

CommandRun SetupInsert(CLI::App& sub) {
  auto o = std::make_shared<InsertOptions>();
  sub.add_option("IMAGE", o->image, "the image to change")->required();
  sub.add_option("OFFSET", o->offset, "where the stream goes, in hex: DFC4, $DFC4, 0xDFC4")
      ->required();
  sub.add_option("IN", o->input, "the bytes to pack and put there; - is standard input")
      ->required();
  sub.add_flag("--smallest", o->smallest, "pack the shortest stream the format allows");
  sub.add_option("--room", o->room,
                 "bytes the stream may take from OFFSET on (default: the length of the stream "
                 "there now, which must decode cleanly)")
      ->type_name("N");
  sub.add_option("--fill", o->fill,
                 "set the bytes of the room after the new stream to BYTE (default: leave them)")
      ->type_name("BYTE");
  sub.add_flag("--dry-run", o->dryRun, "do everything but write, and report the fit");
  sub.add_option("-o,--output", o->output, "write a new image NEWIMAGE instead of changing IMAGE")
      ->type_name("NEWIMAGE");
  sub.add_flag("-f,--force", o->force, "overwrite an existing NEWIMAGE");
  sub.add_flag("--json", o->json, "print the report as JSON");
  return [o]() {
    const std::string& image = o->image;
    const std::uint32_t offset = ParseOffset(o->offset);
    std::optional<std::uint8_t> fill;
    if (!o->fill.empty()) {
      fill = static_cast<std::uint8_t>(ParseCount(o->fill, "--fill", 0, 255));
    }
    std::optional<std::uint64_t> roomOption;
    if (!o->room.empty()) roomOption = ParseCount(o->room, "--room", 1, kMaxRoom);
    if (image == "-") throw UsageError("the image must be a file: it is changed where it is");
    if (o->output == "-") throw UsageError("-o needs a file name for the new image");
    const bool inPlace = o->output.empty();
    if (o->input == "-" &&
        vokt::platform::IdentityOfStdin().SameAs(vokt::platform::IdentityOfPath(image))) {
      throw JobError("standard input is " + InputName(image) +
                     " itself: the bytes to insert must come from elsewhere; nothing was written");
    }
    if (!inPlace) CheckOutputAllowed(o->output, o->force);

    vokt::platform::TImageFile patch;
    vokt::platform::TInputFile copyFrom;
    std::unique_ptr<ImageReader> reader;
    if (inPlace) {
      if (!patch.Open(image)) {
        throw JobError("cannot open " + InputName(image) +
                       " for writing: check that it exists, "
                       "is not read-only, and no other program holds it (or give -o NEWIMAGE)");
      }
      reader = std::make_unique<PatchReader>(patch);
    } else {
      OpenInputFile(copyFrom, image);
      reader = std::make_unique<InputReader>(copyFrom);
    }
    // Looked for only once the image is held, so that the record of an
    // insert still at work on it (which holds it) is never taken for a
    // leftover.
    const std::string undoPath = UndoPathFor(image);
    if (vokt::platform::IsExistingFile(undoPath)) {
      if (!inPlace || o->dryRun) {
        throw JobError("an interrupted insert left " + OutputName(undoPath) +
                       "; run 'quorvane "
                       "insert' on " +
                       InputName(image) +
                       " without --dry-run or -o first, which "
                       "puts the old bytes back");
      }
      RecoverInterrupted(patch, image);
    }

    const std::int64_t length = reader->Length();
    if (length < 0) throw JobError("cannot read " + InputName(image));
    if (offset >= static_cast<std::uint64_t>(length)) {
      throw JobError(InputName(image) + " has " + std::to_string(length) + " bytes: offset " +
                     OffsetText(offset) + " is past its end");
    }
    const std::uint64_t left = static_cast<std::uint64_t>(length) - offset;
    std::size_t room = 0;
    if (roomOption) {
      if (*roomOption > left) {
        throw JobError("--room " + std::to_string(*roomOption) + " runs past the end of " +
                       InputName(image) + ", which has " +
                       CountText(static_cast<std::size_t>(left)) + " from " + OffsetText(offset) +
                       " on");
      }
      room = static_cast<std::size_t>(*roomOption);
    } else {
      const Bytes here =
          ReadRange(*reader, image, offset,
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, vokt::kMaxPackedSize)));
      room = DecodeAt(here, image, offset).consumed;
    }
    const Bytes oldRoom = ReadRange(*reader, image, offset, room);

    const Bytes plain = ReadPlainInput(o->input);
    const vokt::PackMode mode = o->smallest ? vokt::PackMode::Smallest : vokt::PackMode::Greedy;
    vokt::Codec codec;
    const Bytes stream = PackBytes(codec, plain, mode, o->input);
    const std::size_t needed = ReadLength(stream);

    nlohmann::json j{
        {"image", image},         {"offset", offset},         {"input", o->input},
        {"mode", ModeName(mode)}, {"unpacked", plain.size()}, {"stream", stream.size()},
        {"room", room},           {"dry_run", o->dryRun}};
    j["output"] = inPlace ? nlohmann::json(nullptr) : nlohmann::json(o->output);
    const std::string where =
        "the room of " + CountText(room) + " at " + OffsetText(offset) + " of " + InputName(image);
    if (needed > room) {
      const std::size_t over = needed - room;
      std::string message = "the " + std::string(ModeName(mode)) + " stream of " +
                            InputName(o->input) + " is " + CountText(needed) + ", " +
                            CountText(over) + " over " + where;
      j["fits"] = false;
      j["over"] = over;
      if (mode == vokt::PackMode::Greedy) {
        const std::size_t smallest =
            ReadLength(PackBytes(codec, plain, vokt::PackMode::Smallest, o->input));
        j["smallest_stream"] = smallest;
        message += smallest <= room ? "; --smallest gives " + CountText(smallest) + ", which fits"
                                    : "; --smallest gives " + CountText(smallest) + ", still " +
                                          CountText(smallest - room) + " over";
      }
      message += "; nothing was written";
      if (o->json) {
        j["error"] = message;
        ReportJson(j);
      }
      throw JobError(message);
    }

    // The whole stream when it fits; otherwise without its final byte, which
    // holds only the trailing bit that no decoder reads.
    const std::size_t streamBytes = stream.size() <= room ? stream.size() : needed;
    const std::size_t span = fill ? room : streamBytes;
    Bytes newRoom = oldRoom;
    std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(streamBytes),
              newRoom.begin());
    if (fill)
      std::fill(newRoom.begin() + static_cast<std::ptrdiff_t>(streamBytes), newRoom.end(), *fill);
    if (!DecodesTo(newRoom, plain)) {
      throw JobError("the packed stream of " + InputName(o->input) +
                     " does not decode back to it; nothing was written (please report this)");
    }
    const Bytes oldSpan(oldRoom.begin(), oldRoom.begin() + static_cast<std::ptrdiff_t>(span));
    const Bytes newSpan(newRoom.begin(), newRoom.begin() + static_cast<std::ptrdiff_t>(span));

    if (!o->dryRun) {
      if (inPlace) {
        PatchInPlace(patch, image, offset, oldSpan, newSpan, plain, room);
      } else {
        WritePatchedCopy(*reader, image, o->output, o->force, offset, newSpan);
        vokt::platform::TInputFile check;
        Bytes back(room);
        if (!check.Open(o->output) || !check.SetPosition(offset) ||
            check.Read(back.data(), room) != static_cast<std::int64_t>(room) || back != newRoom ||
            !DecodesTo(back, plain)) {
          throw JobError(OutputName(o->output) +
                         " was written but does not read back as "
                         "written: do not use it (" +
                         InputName(image) + " is unchanged)");
        }
      }
    }

    const std::size_t after = room - streamBytes;
    j["fits"] = true;
    j["over"] = 0;
    j["written"] = o->dryRun ? 0 : span;
    j["stream_bytes_written"] = streamBytes;
    j["filled"] = fill ? after : 0;
    if (o->json) {
      o->dryRun ? ReportJson(j) : ReportJsonAfterChange(j);
      return 0;
    }
    std::string text;
    text += o->dryRun ? "would insert " : "inserted ";
    text += InputName(o->input) + " (" + CountText(plain.size()) + ") as a " + ModeName(mode) +
            " stream of " + CountText(streamBytes) + " into " + where;
    if (!inPlace) text += ", as the new image " + OutputName(o->output);
    text += "; " + CountText(after) + " of the room after it " +
            (fill ? "set to " + ByteText(*fill) : std::string("left as they were"));
    if (streamBytes < stream.size()) text += "; its final byte, which no decoder reads, left out";
    text += o->dryRun ? " (dry run: nothing written)\n" : "\n";
    o->dryRun ? Report(text) : ReportAfterChange(text);
    return 0;
  };
}

[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"insert", "pack IN and put the stream into IMAGE at OFFSET, in the room there",
                     30, &SetupInsert});
}  // namespace

}  // namespace quorvane
