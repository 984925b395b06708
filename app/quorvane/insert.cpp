// quorvane insert IMAGE OFFSET IN [--mode greedy|smallest|auto] [--smallest]
//                 [--room N] [--fill BYTE] [--dry-run] [-o NEWIMAGE] [--patch PATCH]
//                 [-f] [--json]:
// the command line of the insert job (insert_job.h).
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/errors.h"
#include "quorvane/insert_job.h"
#include "quorvane/insert_steps.h"
#include "quorvane/numbers.h"
#include "quorvane/report.h"

namespace quorvane {

namespace {
// Option texts as typed. Numbers stay strings until the command runs, so that an empty string can
// mean "not given": an empty room or fill leaves the request's optional unset, and an empty output
// means the image is changed in place.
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

// The mode of --mode and --smallest (which is --mode smallest).
vokt::engine::InsertMode ModeOption(const InsertOptions& o) {
  using vokt::engine::InsertMode;
  // Without --mode the flag alone decides: smallest with it, greedy without.
  if (o.mode.empty()) return o.smallest ? InsertMode::Smallest : InsertMode::Greedy;
  const std::optional<InsertMode> mode = vokt::engine::InsertModeFromName(o.mode);
  if (!mode) throw UsageError("--mode is greedy, smallest or auto, not \"" + o.mode + "\"");
  // --smallest beside --mode smallest says the same thing twice and passes; beside greedy or auto
  // the two contradict each other.
  if (o.smallest && *mode != InsertMode::Smallest) {
    throw UsageError("--smallest and --mode " + o.mode + " together");
  }
  return *mode;
}

// Declares the options on the subcommand and returns the function that runs it. The values are
// read only inside that function, since nothing has been parsed yet here.
CommandRun SetupInsert(CLI::App& sub) {
  // CLI11 keeps references to these fields and fills them after this function has returned, so
  // they live on the heap; the returned lambda's copy of the pointer keeps them alive until the
  // run.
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
  sub.add_flag("--smallest", o->smallest,
               "pack the shortest stream the format allows (--mode smallest)");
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
  sub.add_flag("-f,--force", o->force,
               "overwrite an existing NEWIMAGE or PATCH, and let --room run over another stream");
  sub.add_flag("--json", o->json, "print the report as JSON");
  AddWaitOption(sub, o->wait);
  return [o]() {
    InsertRequest request;
    request.image = o->image;
    request.offset = ParseOffset(o->offset);
    request.input = o->input;
    if (!o->room.empty()) request.room = ParseCount(o->room, "--room", 1, kMaxRoom);
    if (!o->fill.empty()) request.fill = ParseByteValue(o->fill, "--fill");
    request.output = o->output;
    request.patch_output = o->patchOutput;
    request.wait_seconds = WaitSeconds(o->wait);
    // A clash of --mode and --smallest throws here, before Insert is called and touches a file.
    request.mode = ModeOption(*o);
    request.dry_run = o->dryRun;
    request.force = o->force;
    // A stream that does not fit also comes this way, as a report with status 1 and not as an
    // exception.
    return RunJob(o->json,
                  [&](Notes& notes) { return InsertReport(request, Insert(request, notes)); });
  };
}

// Initialising this constant is what registers the command, during static initialisation; nothing
// here reads its value.
[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"insert", "pack IN and put the stream into IMAGE at OFFSET, in the room there",
                     30, &SetupInsert});
}  // namespace

}  // namespace quorvane
