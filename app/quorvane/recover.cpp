// quorvane recover IMAGE: puts back what an interrupted insert changed, and
// nothing else.
//
// An insert that dies between its write and its check leaves its undo
// record beside the image (see insert_steps.h). The next insert on the image
// puts the old bytes back before it does anything, but a user who only wants
// the image back should not need an input to insert; this is that step on
// its own. Without a record there is nothing to do, which is no error.
#include <CLI/CLI.hpp>

#include <memory>

#include "platform/image_patch.h"
#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/file_plan.h"
#include "quorvane/insert_steps.h"

namespace quorvane {

namespace {
CommandRun SetupRecover(CLI::App& sub) {
  auto image = std::make_shared<std::string>();
  auto waitText = std::make_shared<std::string>();
  sub.add_option("IMAGE", *image, "the image an insert was interrupted on")->required();
  AddWaitOption(sub, *waitText);
  return [image, waitText]() {
    const unsigned wait = WaitSeconds(*waitText);
    if (*image == "-") throw UsageError("the image must be a file: it is put right where it is");
    FilePlan plan;
    plan.Writes(*image, "the image");
    vokt::platform::TImageFile file;
    OpenImageForChange(file, *image, wait);
    // What a killed insert left beside the image, once the image is ours.
    plan.RemoveStaleTemporaries();
    const std::optional<std::string> undo = FindUndoRecord(*image);
    if (!undo) {
      if (!Quiet())
        Report("no undo record beside " + InputName(*image) + ": nothing to put back\n");
      return 0;
    }
    ImageFileTarget target(file);
    const std::size_t putBack = RestoreFromRecord(target, *image, *undo);
    ReportSuccess(
        putBack != 0
            ? "put back the " + std::to_string(putBack) + " bytes of " + InputName(*image) +
                  " that an interrupted insert had changed, and removed " + OutputName(*undo) + "\n"
            : InputName(*image) + " already held the old bytes; removed the undo record " +
                  OutputName(*undo) + "\n");
    return 0;
  };
}

[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"recover", "put back what an interrupted insert changed in IMAGE", 35, &SetupRecover});
}  // namespace

}  // namespace quorvane
