// The insert job: packs IN and puts the stream into IMAGE at OFFSET, in the
// room the old stream took (or --room bytes), never past it.
//
// The image is complete or untouched, without copying it: images can be
// discs of gigabytes and the change is at most the room. Only the bytes that
// change are written, in place, under the protection of an undo record; the
// steps (record, write, read back, roll back) are in insert_steps.h, and
// this file only decides what the change is and describes it.
//
// IN is read whole before the image is opened, so that a pipeline that reads
// the image to make IN (unpack | sed | insert) has let go of it by then. The
// image is then held exclusively for the rest of the run. A record an
// interrupted insert left is put right first; --dry-run and -o refuse while
// one is there, as the image may then hold a torn write.
//
// -o NEWIMAGE copies the image with the new bytes in place through the
// no-loss output layer instead, and reads the result back the same way.
//
// --patch PATCH also writes the IPS or BPS patch of the change, against the
// image as it was (change_patch.h). It is made, and its file claimed, before
// the image changes, so that a patch that cannot be made or written (an IPS
// change past 16 MiB, a missing folder) refuses the run with nothing done;
// it takes its name once the change is made.
#include "quorvane/insert_job.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/file_identity.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/change_patch.h"
#include "quorvane/common.h"
#include "quorvane/file_plan.h"
#include "quorvane/insert_steps.h"
#include "quorvane/output_group.h"
#include "quorvane/undo_record.h"
#include "vokt/scan.hpp"

namespace quorvane {

namespace {
// An image read through TInputFile, when it is only read (-o, --dry-run).
class InputFileTarget final : public PatchTarget {
 public:
  explicit InputFileTarget(vokt::platform::TInputFile& f) : file_(f) {}
  std::int64_t Length() const override { return file_.Length(); }
  bool ReadAt(std::uint64_t position, void* buffer, std::size_t n) override {
    return file_.SetPosition(position) && file_.Read(buffer, n) == static_cast<std::int64_t>(n);
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t) override { return false; }
  bool Flush() override { return false; }

 private:
  vokt::platform::TInputFile& file_;
};

Bytes ReadRange(PatchTarget& image, const std::string& name, std::uint64_t at, std::size_t n) {
  Bytes bytes(n);
  if (!image.ReadAt(at, bytes.data(), n)) throw JobError("cannot read " + InputName(name));
  return bytes;
}

// True when the bytes decode to exactly `plain`.
bool DecodesTo(const Bytes& room, const Bytes& plain) {
  Bytes out(vokt::kMaxUnpackedSize + 1);
  const vokt::Result r = vokt::Unpack(room.data(), room.size(), out.data(), out.size());
  return r.ok() && r.written == plain.size() && std::equal(plain.begin(), plain.end(), out.begin());
}

// Copies the image with the change made into a new file.
void WritePatchedCopy(PatchTarget& reader, const std::string& image, const std::string& output,
                      bool force, const UndoRecord& change) {
  CheckOutputAllowed(output, force);
  vokt::platform::TOutputFile out;
  if (!out.Open(output)) {
    throw JobError("cannot write " + OutputName(output) +
                   ": check the folder may be written, "
                   "and the file is not read-only or held by another program");
  }
  const std::uint64_t length = static_cast<std::uint64_t>(reader.Length());
  const bool showProgress = vokt::platform::StderrIsTerminal() && !Quiet();
  const auto start = std::chrono::steady_clock::now();
  auto lastShown = start;
  bool shown = false;
  Bytes chunk(1u << 20);
  const std::uint64_t spanEnd = change.offset + change.Span();
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
    if (!reader.ReadAt(at, chunk.data(), n)) throw JobError("cannot read " + InputName(image));
    // The part of the span inside this chunk.
    const std::uint64_t from = std::max<std::uint64_t>(at, change.offset);
    const std::uint64_t to = std::min<std::uint64_t>(at + n, spanEnd);
    for (std::uint64_t p = from; p < to; ++p) {
      chunk[p - at] = change.NewByte(static_cast<std::size_t>(p - change.offset));
    }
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

// The first stream, other than one at the room's start, that starts inside
// the room: what --room would write over. Found by a scan of the room's
// bytes and those a stream starting in it can reach; only streams of medium
// confidence or more count (a chance find in a stream's bytes does not), and
// none nested in the literal bytes of the stream the room now holds.
std::optional<vokt::FoundStream> StreamInsideRoom(PatchTarget& image, const std::string& name,
                                                  std::uint64_t offset, std::size_t room) {
  const std::uint64_t length = static_cast<std::uint64_t>(image.Length());
  const std::uint64_t reach =
      std::min<std::uint64_t>(length - offset, std::uint64_t{room} + vokt::kScanOverlap);
  const Bytes bytes = ReadRange(image, name, offset, static_cast<std::size_t>(reach));
  std::vector<vokt::FoundStream> found;
  vokt::ScanOptions options;
  options.min_size = 1;
  if (vokt::ScanBuffer(bytes.data(), bytes.size(), options, found) != vokt::Status::Ok) {
    throw JobError("out of memory looking for streams in the room of --room");
  }
  for (const vokt::FoundStream& s : found) {
    if (s.offset == 0 || s.offset >= room || s.nested || s.cut_short) continue;
    if (vokt::ConfidenceLevelOf(s) < vokt::ConfidenceLevel::Medium) continue;
    vokt::FoundStream at = s;
    at.offset += offset;
    return at;
  }
  return std::nullopt;
}

std::string ByteText(std::uint8_t b) {
  return std::string("0x") + "0123456789ABCDEF"[b >> 4] + "0123456789ABCDEF"[b & 15];
}

std::string CountText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

InsertResult Insert(const InsertRequest& request, Notes& notes) {
  const InsertRequest* o = &request;
  const std::string& image = o->image;
  const std::uint64_t offset = o->offset;
  const std::optional<std::uint8_t> fill = o->fill;
  const std::optional<std::uint64_t> roomOption = o->room;
  const unsigned wait = o->wait_seconds;
  if (image == "-") throw UsageError("the image must be a file: it is changed where it is");
  if (o->output == "-") throw UsageError("-o needs a file name for the new image");
  const bool inPlace = o->output.empty();
  const vokt::platform::TFileIdentity imageId = vokt::platform::IdentityOfPath(image);
  if (!inPlace && imageId.SameAs(vokt::platform::IdentityOfPath(o->output))) {
    throw UsageError("-o " + OutputName(o->output) + " is the image " + InputName(image) +
                     " itself: leave out -o to change it in place");
  }
  if (o->input != "-" && imageId.SameAs(vokt::platform::IdentityOfPath(o->input))) {
    throw UsageError("IN " + InputName(o->input) + " is the image " + InputName(image) +
                     " itself: give the bytes to insert");
  }
  if (o->input == "-" && imageId.SameAs(vokt::platform::IdentityOfStdin())) {
    throw JobError("standard input is " + InputName(image) +
                   " itself: the bytes to insert must come from elsewhere; nothing was written");
  }
  if (!inPlace) CheckOutputAllowed(o->output, o->force);
  if (!o->patch_output.empty()) CheckChangePatchAllowed(o->patch_output, o->force);
  FilePlan plan;
  plan.Reads(o->input, "IN");
  if (inPlace) {
    plan.Writes(image, "the image");
  } else {
    plan.Reads(image, "the image");
    plan.Writes(o->output, "-o");
  }
  plan.Writes(o->patch_output, "the patch");
  plan.Check();
  if (!o->dry_run) plan.RemoveStaleTemporaries(notes);

  // IN first, whole, before the image is held.
  const Bytes plain = ReadPlainInput(o->input);
  // Each mode is packed once, the first now, before the image is held, so
  // that bytes no stream can hold are refused first.
  vokt::Codec codec;
  std::optional<vokt::engine::PackedStream> packed[2];
  const vokt::engine::Packer pack = [&](vokt::PackMode m, vokt::engine::PackedStream& out) {
    std::optional<vokt::engine::PackedStream>& slot = packed[m == vokt::PackMode::Smallest];
    if (!slot) {
      Bytes stream = PackBytes(codec, plain, m, o->input);
      const std::size_t needed = ReadLength(stream);
      slot = vokt::engine::PackedStream{std::move(stream), needed, m};
    }
    out = *slot;
    return vokt::Status::Ok;
  };
  {
    vokt::engine::PackedStream first;
    (void)pack(o->mode == vokt::engine::InsertMode::Smallest ? vokt::PackMode::Smallest
                                                             : vokt::PackMode::Greedy,
               first);
  }

  vokt::platform::TImageFile patch;
  vokt::platform::TInputFile copyFrom;
  std::unique_ptr<PatchTarget> target;
  if (inPlace && !o->dry_run) {
    OpenImageForChange(patch, image, wait);
    target = std::make_unique<ImageFileTarget>(patch);
  } else {
    OpenInputFile(copyFrom, image);
    target = std::make_unique<InputFileTarget>(copyFrom);
  }
  // Looked for only once the image is held, so that the record of an
  // insert still at work on it (which holds it) is never taken for a
  // leftover.
  if (const std::optional<std::string> undoPath = FindUndoRecord(image)) {
    if (!inPlace || o->dry_run) {
      throw JobError("an interrupted insert left " + OutputName(*undoPath) +
                     ", so the image may hold a torn write; run 'quorvane recover " + image +
                     "' first, which puts the old bytes back");
    }
    std::string cutShort;
    const std::size_t putBack = RestoreFromRecord(*target, image, *undoPath, &cutShort);
    if (!cutShort.empty()) notes.push_back("insert: " + cutShort);
    if (putBack != 0) {
      notes.push_back("insert: put back the " + std::to_string(putBack) + " bytes of " +
                      InputName(image) + " that an interrupted insert had changed");
    }
  }

  const std::int64_t length = target->Length();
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
                     InputName(image) + ", which has " + CountText(static_cast<std::size_t>(left)) +
                     " from " + OffsetText(offset) + " on");
    }
    room = static_cast<std::size_t>(*roomOption);
    if (!o->force) {
      if (const auto other = StreamInsideRoom(*target, image, offset, room)) {
        throw JobError("--room " + std::to_string(room) + " runs over the packed stream at " +
                       OffsetText(other->offset) + " of " + InputName(image) + " (" +
                       CountText(other->packed_size) + ", " +
                       vokt::ConfidenceLevelText(vokt::ConfidenceLevelOf(*other)) +
                       " confidence): give a room that ends before it, or -f to write over "
                       "it; nothing was written");
      }
    }
  } else {
    const Bytes here =
        ReadRange(*target, image, offset,
                  static_cast<std::size_t>(std::min<std::uint64_t>(left, vokt::kMaxPackedSize)));
    room = DecodeAt(here, image, offset).consumed;
  }

  // Whether and how it fits is the engine's insert plan (engine/insert_plan.h).
  vokt::engine::InsertPlan insertPlan;
  (void)vokt::engine::PlanInsert(o->mode, room, fill.has_value(), pack, insertPlan);
  const vokt::PackMode mode = insertPlan.chosen.mode;
  const Bytes& stream = insertPlan.chosen.stream;
  InsertResult result;
  result.mode = mode;
  result.unpacked = plain.size();
  result.stream = stream.size();
  result.needed = insertPlan.chosen.needed;
  result.room = room;
  if (!insertPlan.fit.fits) {
    result.fits = false;
    result.over = insertPlan.fit.over;
    result.smallest = insertPlan.smallest_needed;
    result.smallest_fits = insertPlan.smallest_fits;
    return result;
  }

  const std::size_t streamBytes = insertPlan.fit.stream_bytes;
  // The file that is held: the name may have led elsewhere before the lock.
  const vokt::platform::TFileIdentity heldId = inPlace && !o->dry_run ? patch.Identity() : imageId;
  UndoRecord change;
  change.offset = offset;
  change.device = heldId.device;
  change.file_index = heldId.known ? heldId.index : 0;
  change.old_bytes = ReadRange(*target, image, offset, insertPlan.fit.span);
  change.new_bytes.assign(stream.begin(),
                          stream.begin() + static_cast<std::ptrdiff_t>(streamBytes));
  change.fill = fill.value_or(0);
  // The room as it will be, as far as a decoder can read.
  Bytes willRead(std::min<std::size_t>(room, vokt::kMaxPackedSize + 1));
  for (std::size_t i = 0; i < willRead.size(); ++i) {
    willRead[i] = i < change.Span() ? change.NewByte(i) : 0;
  }
  if (willRead.size() > change.Span()) {
    const Bytes after =
        ReadRange(*target, image, offset + change.Span(), willRead.size() - change.Span());
    std::copy(after.begin(), after.end(),
              willRead.begin() + static_cast<std::ptrdiff_t>(change.Span()));
  }
  if (!DecodesTo(willRead, plain)) {
    throw JobError("the packed stream of " + InputName(o->input) +
                   " does not decode back to it; nothing was written (please report this)");
  }

  // The patch is made, and its file claimed, before the image changes: a
  // patch that cannot be made or written stops the run with nothing done.
  OutputGroup patchFile;
  Bytes changePatch;
  if (!o->patch_output.empty()) {
    changePatch = MakeChangePatch(o->patch_output, *target, change);
    if (!o->dry_run) {
      patchFile.Add(o->patch_output, changePatch.data(), changePatch.size(), false);
    }
  }

  if (!o->dry_run) {
    if (inPlace) {
      InsertInPlace(*target, image, UndoPathFor(image), change, room, plain);
    } else {
      WritePatchedCopy(*target, image, o->output, o->force, change);
      vokt::platform::TInputFile check;
      if (!check.Open(o->output)) {
        throw JobError(OutputName(o->output) +
                       " was written but cannot be opened to check it: "
                       "do not use it (" +
                       InputName(image) + " is unchanged)");
      }
      InputFileTarget written(check);
      if (!ReadBackMatches(written, change, room, plain)) {
        throw JobError(OutputName(o->output) +
                       " was written but does not read back as "
                       "written: do not use it (" +
                       InputName(image) + " is unchanged)");
      }
    }
  }

  const bool patchWritten = !o->patch_output.empty() && !o->dry_run;
  if (patchWritten) patchFile.Commit();

  result.stream_bytes = streamBytes;
  result.span = change.Span();
  result.after = insertPlan.fit.after;
  result.patch_written = patchWritten;
  return result;
}

Outcome InsertReport(const InsertRequest& request, const InsertResult& r) {
  const InsertRequest* o = &request;
  const bool inPlace = o->output.empty();
  Outcome out;
  nlohmann::json j{{"image", o->image},        {"offset", o->offset},    {"input", o->input},
                   {"mode", ModeName(r.mode)}, {"unpacked", r.unpacked}, {"stream", r.stream},
                   {"room", r.room},           {"dry_run", o->dry_run}};
  j["output"] = inPlace ? nlohmann::json(nullptr) : nlohmann::json(o->output);
  const std::string where = "the room of " + CountText(r.room) + " at " + OffsetText(o->offset) +
                            " of " + InputName(o->image);
  if (!r.fits) {
    const std::size_t over = r.over;
    std::string message = "the " + std::string(ModeName(r.mode)) + " stream of " +
                          InputName(o->input) + " is " + CountText(r.needed) + ", " +
                          CountText(over) + " over " + where;
    j["fits"] = false;
    j["over"] = over;
    if (r.smallest) {
      const std::size_t smallest = *r.smallest;
      j["smallest_stream"] = smallest;
      message += r.smallest_fits ? "; --smallest gives " + CountText(smallest) + ", which fits"
                                 : "; --smallest gives " + CountText(smallest) + ", still " +
                                       CountText(smallest - r.room) + " over";
    }
    message += "; nothing was written";
    j["error"] = message;
    out.json = j;
    out.notes.push_back("insert: " + message);
    out.status = 1;
    return out;
  }
  const std::size_t after = r.after;
  j["patch"] = r.patch_written ? nlohmann::json(o->patch_output) : nlohmann::json(nullptr);
  j["fits"] = true;
  j["over"] = 0;
  j["written"] = o->dry_run ? 0 : r.span;
  j["stream_bytes_written"] = r.stream_bytes;
  j["filled"] = o->fill ? after : 0;
  out.json = j;
  std::string text;
  text += o->dry_run ? "would insert " : "inserted ";
  text += InputName(o->input) + " (" + CountText(r.unpacked) + ") as a " + ModeName(r.mode) +
          " stream of " + StreamSizeText(r.needed, r.stream) + " into " + where;
  if (!inPlace) text += ", as the new image " + OutputName(o->output);
  text += "; " + CountText(after) + " of the room after it " +
          (o->fill ? "set to " + ByteText(*o->fill) : std::string("left as they were"));
  if (r.stream_bytes < r.stream) text += "; its final byte, which no decoder reads, left out";
  if (r.patch_written)
    text += "; the patch of the change written to " + OutputName(o->patch_output);
  text += o->dry_run ? " (dry run: nothing written)\n" : "\n";
  out.text = text;
  out.files_changed = !o->dry_run;
  out.success_line = !o->dry_run;
  return out;
}

}  // namespace quorvane
