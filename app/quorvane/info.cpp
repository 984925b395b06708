// quorvane info IMAGE OFFSET [--tokens] [--json]: the command line of the
// info job (info_job.h).
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/info_job.h"
#include "quorvane/numbers.h"
#include "quorvane/report.h"

namespace quorvane {

namespace {
// Turns the command line of info into a run of its job. SetupInfo binds the options to one shared
// InfoOptions; the callback it returns converts the offset text, fills the request and hands
// DescribeStream's result to DescribeStreamReport.
struct InfoOptions {
  std::string image;
  std::string offset;
  bool tokens = false;
  bool json = false;
};

CommandRun SetupInfo(CLI::App& sub) {
  // Shared, because CLI11 writes into these fields while parsing, after SetupInfo has returned;
  // the returned callback's copy keeps them alive.
  auto o = std::make_shared<InfoOptions>();
  AddImageAndOffset(sub, o->image, o->offset);
  sub.add_flag("-v,--verbose,--tokens", o->tokens,
               "list every token: output position, kind, length, and source (a literal run's "
               "offset in the stream, a match's output position)");
  AddJsonOption(sub, o->json);
  return [o]() {
    const InfoRequest request{o->image, ParseOffset(o->offset), o->tokens};
    return RunJob(o->json, [&](Notes& notes) {
      return DescribeStreamReport(request, DescribeStream(request, notes));
    });
  };
}

[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"info", "describe the stream at OFFSET of IMAGE", 40, &SetupInfo});
}  // namespace

}  // namespace quorvane
