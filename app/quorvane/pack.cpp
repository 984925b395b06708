// quorvane pack IN... [-o OUT] [--smallest] [-j N] [-f] [--json]: the command
// line of the pack job (pack_job.h).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/numbers.h"
#include "quorvane/pack_job.h"
#include "quorvane/parallel.h"
#include "quorvane/report.h"

namespace quorvane {

namespace {
struct PackOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool smallest = false;
  std::string jobs;
  bool force = false;
  bool json = false;
};

CommandRun SetupPack(CLI::App& sub) {
  // The parser fills these fields after SetupPack has returned, so they live on the heap, and the
  // returned function's copy of the pointer keeps them alive until the job runs.
  auto o = std::make_shared<PackOptions>();
  sub.add_option("IN", o->inputs, "files to pack (1 to 65535 bytes each); - is standard input")
      ->required();
  sub.add_option("-o,--output", o->output,
                 "output of a single input; - is standard output (default: IN with .cmp "
                 "before its extension, or standard output for -)")
      ->type_name("OUT");
  sub.add_flag("--smallest", o->smallest,
               "the shortest stream the format allows (default: the classic greedy packer, "
               "byte for byte what vokt writes)");
  sub.add_option("-j,--jobs", o->jobs,
                 "inputs packed at once, 1 to 256 (default: one per processor)")
      ->type_name("N");
  sub.add_flag("-f,--force", o->force, "overwrite existing outputs");
  AddJsonOption(sub, o->json);
  return [o]() {
    PackRequest request;
    request.inputs = o->inputs;
    request.output = o->output;
    request.mode = o->smallest ? vokt::PackMode::Smallest : vokt::PackMode::Greedy;
    request.force = o->force;
    // The names are worked out from the request rather than from -o alone, so a "-" that comes
    // from the default for standard input is caught too. The refusal comes before any packing,
    // since a JSON report and a stream cannot share standard output.
    const std::vector<std::string> outputs = PackOutputs(request);
    RefuseJsonBesideData(o->json, std::find(outputs.begin(), outputs.end(), "-") != outputs.end(),
                         "a stream on standard output (-o -, or input -)");
    // An empty text means -j was not given, and JobCount picks the number. Otherwise "8" and "0x8"
    // both give eight, and the limit of 256 keeps the cast from losing bits.
    request.threads =
        !o->jobs.empty() ? static_cast<unsigned>(ParseCount(o->jobs, "-j", 1, 256)) : JobCount(0);
    // PackInputs puts its warnings into the notes handed in, apart from the outcome, so they are
    // not lost with it when the job throws.
    return RunJob(o->json,
                  [&](Notes& notes) { return PackReport(request, PackInputs(request, notes)); });
  };
}

// The initializer registers the command as a side effect, before it is looked up; the bool itself
// is never read, hence maybe_unused.
[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"pack", "pack each IN into a stream of its own", 20, &SetupPack});
}  // namespace

}  // namespace quorvane
