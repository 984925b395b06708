// quorvane recover IMAGE [--wait SECONDS] [--json]: the command line of the
// recover job (recover_job.h).
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/recover_job.h"
#include "quorvane/report.h"

namespace quorvane {

namespace {
// Ties the command's arguments to one options object and returns a callback that, once parsing has
// filled it, builds the request and runs the job through RunJob, which prints notes and report.
struct RecoverOptions {
  std::string image;
  std::string wait;
  bool json = false;
};

CommandRun SetupRecover(CLI::App& sub) {
  // Shared because the parser fills these fields after this function has returned; the callback's
  // copy keeps them alive.
  auto o = std::make_shared<RecoverOptions>();
  sub.add_option("IMAGE", o->image, "the image an insert was interrupted on")->required();
  AddWaitOption(sub, o->wait);
  AddJsonOption(sub, o->json);
  return [o]() {
    const RecoverRequest request{o->image, WaitSeconds(o->wait)};
    return RunJob(o->json,
                  [&](Notes& notes) { return RecoverReport(request, Recover(request, notes)); });
  };
}

[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"recover", "put back what an interrupted insert changed in IMAGE", 35, &SetupRecover});
}  // namespace

}  // namespace quorvane
