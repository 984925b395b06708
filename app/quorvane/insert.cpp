// quorvane insert IMAGE OFFSET IN [--mode greedy|smallest|auto] [--smallest]
//                 [--room N] [--fill BYTE] [--dry-run] [-o NEWIMAGE] [-f] [--json]
// packs IN and puts the stream into IMAGE at OFFSET, in the room the old
// stream took (or --room bytes), never past it. Whether and how it fits is
// the engine's insert plan (engine/insert_plan.h); this file words it.
//
// The image is complete or untouched, without copying it: images can be
// discs of gigabytes and the change is at most the room. Only the bytes that
// change are written, in place, under the protection of an undo record; the
// steps (record, write, read back, roll back) are in insert_steps.h, and
// this file only decides what the change is and reports it.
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
// image as it was, once the change is done (change_patch.h).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

#include "engine/insert_plan.h"
#include "platform/file_identity.h"
#include "platform/image_patch.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/arguments.h"
#include "quorvane/change_patch.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/insert_steps.h"
#include "quorvane/json_report.h"
#include "quorvane/undo_record.h"

namespace quorvane {

namespace {
struct InsertOptions {
  std::string image;
  std::string offset;
  std::string input;
  std::string room;
  std::string fill;
  std::string output;
  std::string patchOutput;
  std::string wait;
  std::string mode;
  bool smallest = false;
  bool dryRun = false;
  bool force = false;
  bool json = false;
};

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

std::string ByteText(std::uint8_t b) {
  return std::string("0x") + "0123456789ABCDEF"[b >> 4] + "0123456789ABCDEF"[b & 15];
}

std::string CountText(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The mode of --mode and --smallest (which is --mode smallest).
vokt::engine::InsertMode ModeOption(const InsertOptions& o) {
  using vokt::engine::InsertMode;
  if (o.mode.empty()) return o.smallest ? InsertMode::Smallest : InsertMode::Greedy;
  const std::optional<InsertMode> mode = vokt::engine::InsertModeFromName(o.mode);
  if (!mode) throw UsageError("--mode is greedy, smallest or auto, not \"" + o.mode + "\"");
  if (o.smallest && *mode != InsertMode::Smallest) {
    throw UsageError("--smallest and --mode " + o.mode + " together");
  }
  return *mode;
}

CommandRun SetupInsert(CLI::App& sub) {
  auto o = std::make_shared<InsertOptions>();
  sub.add_option("IMAGE", o->image, "the image to change")->required();
  sub.add_option("OFFSET", o->offset, "where the stream goes, in hex: DFC4, $DFC4, 0xDFC4")
      ->required();
  sub.add_option("IN", o->input, "the bytes to pack and put there; - is standard input")
      ->required();
  sub.add_option("--mode", o->mode,
                 "greedy (the classic packer's bytes; the default), smallest (the shortest stream "
                 "the format allows), or auto (greedy when it fits the room, else smallest)")
      ->type_name("MODE");
  sub.add_flag("--smallest", o->smallest, "pack the shortest stream the format allows (--mode smallest)");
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
  sub.add_option("--patch", o->patchOutput,
                 "also write the IPS or BPS patch (by its extension) of this change")
      ->type_name("PATCH");
  sub.add_flag("-f,--force", o->force, "overwrite an existing NEWIMAGE or PATCH");
  sub.add_flag("--json", o->json, "print the report as JSON");
  AddWaitOption(sub, o->wait);
  return [o]() {
    const std::string& image = o->image;
    const std::uint64_t offset = ParseOffset(o->offset);
    std::optional<std::uint8_t> fill;
    if (!o->fill.empty()) fill = ParseByteValue(o->fill, "--fill");
    std::optional<std::uint64_t> roomOption;
    if (!o->room.empty()) roomOption = ParseCount(o->room, "--room", 1, kMaxRoom);
    const unsigned wait = WaitSeconds(o->wait);
    const vokt::engine::InsertMode askedMode = ModeOption(*o);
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
    if (!o->patchOutput.empty()) CheckChangePatchAllowed(o->patchOutput, o->force);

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
    vokt::engine::PackedStream first;
    (void)pack(askedMode == vokt::engine::InsertMode::Smallest ? vokt::PackMode::Smallest
                                                               : vokt::PackMode::Greedy,
               first);

    vokt::platform::TImageFile patch;
    vokt::platform::TInputFile copyFrom;
    std::unique_ptr<PatchTarget> target;
    if (inPlace && !o->dryRun) {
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
      if (!inPlace || o->dryRun) {
        throw JobError("an interrupted insert left " + OutputName(*undoPath) +
                       ", so the image may hold a torn write; run 'quorvane recover " + image +
                       "' first, which puts the old bytes back");
      }
      const std::size_t putBack = RestoreFromRecord(*target, image, *undoPath);
      if (putBack != 0) {
        Note("insert: put back the " + std::to_string(putBack) + " bytes of " + InputName(image) +
             " that an interrupted insert had changed");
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
                       InputName(image) + ", which has " +
                       CountText(static_cast<std::size_t>(left)) + " from " + OffsetText(offset) +
                       " on");
      }
      room = static_cast<std::size_t>(*roomOption);
    } else {
      const Bytes here =
          ReadRange(*target, image, offset,
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, vokt::kMaxPackedSize)));
      room = DecodeAt(here, image, offset).consumed;
    }

    vokt::engine::InsertPlan plan;
    (void)vokt::engine::PlanInsert(askedMode, room, fill.has_value(), pack, plan);
    const vokt::PackMode mode = plan.chosen.mode;
    const Bytes& stream = plan.chosen.stream;

    nlohmann::json j{
        {"image", image},         {"offset", offset},         {"input", o->input},
        {"mode", ModeName(mode)}, {"unpacked", plain.size()}, {"stream", stream.size()},
        {"room", room},           {"dry_run", o->dryRun}};
    j["output"] = inPlace ? nlohmann::json(nullptr) : nlohmann::json(o->output);
    const std::string where =
        "the room of " + CountText(room) + " at " + OffsetText(offset) + " of " + InputName(image);
    if (!plan.fit.fits) {
      std::string message = "the " + std::string(ModeName(mode)) + " stream of " +
                            InputName(o->input) + " is " + CountText(plan.chosen.needed) + ", " +
                            CountText(plan.fit.over) + " over " + where;
      j["fits"] = false;
      j["over"] = plan.fit.over;
      if (plan.smallest_needed) {
        const std::size_t smallest = *plan.smallest_needed;
        j["smallest_stream"] = smallest;
        message += plan.smallest_fits ? "; --smallest gives " + CountText(smallest) + ", which fits"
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

    const std::size_t streamBytes = plan.fit.stream_bytes;
    UndoRecord change;
    change.offset = offset;
    change.device = imageId.device;
    change.file_index = imageId.known ? imageId.index : 0;
    change.old_bytes = ReadRange(*target, image, offset, plan.fit.span);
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

    if (!o->dryRun) {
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

    const bool patchWritten = !o->patchOutput.empty() && !o->dryRun;
    if (patchWritten) WriteChangePatch(o->patchOutput, o->force, *target, inPlace, change);

    const std::size_t after = plan.fit.after;
    j["patch"] = patchWritten ? nlohmann::json(o->patchOutput) : nlohmann::json(nullptr);
    j["fits"] = true;
    j["over"] = 0;
    j["written"] = o->dryRun ? 0 : change.Span();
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
    if (patchWritten) text += "; the patch of the change written to " + OutputName(o->patchOutput);
    text += o->dryRun ? " (dry run: nothing written)\n" : "\n";
    o->dryRun ? Report(text) : ReportSuccess(text);
    return 0;
  };
}

[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"insert", "pack IN and put the stream into IMAGE at OFFSET, in the room there",
                     30, &SetupInsert});
}  // namespace

}  // namespace quorvane
