// quorvane unpack IMAGE OFFSET [-o OUT] [-f] [--json]: the command line of
// the unpack job (unpack_job.h).
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/numbers.h"
#include "quorvane/report.h"
#include "quorvane/unpack_job.h"

namespace quorvane {

namespace {
struct UnpackOptions {
  std::string image;
  std::string offset;
  std::string output;
  bool force = false;
  bool json = false;
};

// The options live behind a shared pointer because they are filled during parsing, after this
// function has returned. The returned callback keeps a copy of the pointer, so they are still
// there when it runs.
CommandRun SetupUnpack(CLI::App& sub) {
  auto o = std::make_shared<UnpackOptions>();
  AddImageAndOffset(sub, o->image, o->offset);
  sub.add_option("-o,--output", o->output,
                 "where the bytes go; - is standard output (default: IMAGE with .OFFSET "
                 "before its extension, or standard output when IMAGE is -)")
      ->type_name("OUT");
  sub.add_flag("-f,--force", o->force, "overwrite an existing output");
  AddJsonOption(sub, o->json);
  return [o]() {
    UnpackRequest request;
    request.image = o->image;
    request.offset = ParseOffset(o->offset);
    request.output = o->output;
    request.force = o->force;
    // The second condition follows OutputFor in the job: with no output named, an image from
    // standard input is unpacked to standard output. The two must stay in step.
    RefuseJsonBesideData(o->json, o->output == "-" || (o->output.empty() && o->image == "-"),
                         "the unpacked bytes (-o -)");
    return RunJob(o->json,
                  [&](Notes& notes) { return UnpackReport(request, Unpack(request, notes)); });
  };
}

// Exists for its initialiser, which registers the command during static initialisation.
[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"unpack", "unpack the stream at OFFSET of IMAGE", 10, &SetupUnpack});
}  // namespace

}  // namespace quorvane
