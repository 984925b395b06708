// The recover job and its report (see recover_job.h).
#include "quorvane/recover_job.h"

#include "platform/image_patch.h"
#include "quorvane/errors.h"
#include "quorvane/file_plan.h"
#include "quorvane/inputs.h"
#include "quorvane/insert_steps.h"
#include "quorvane/names.h"

namespace quorvane {

// Takes hold of the image, looks for an undo record beside it and, when there is one, writes the
// old bytes back from it; the report then words one of three ends from the result alone.
RecoverResult Recover(const RecoverRequest& request, Notes& notes) {
  if (request.image == "-") {
    throw UsageError("the image must be a file: it is put right where it is");
  }
  FilePlan plan;
  plan.Writes(request.image, "the image");
  vokt::platform::TImageFile file;
  OpenImageForChange(file, request.image, request.wait_seconds);
  // What a killed insert left beside the image, once the image is ours.
  plan.RemoveStaleTemporaries(notes);
  RecoverResult result;
  result.undo_record = FindUndoRecord(request.image);
  // Leaves put_back at 0 and the note empty; the report tells this case by the missing record.
  if (!result.undo_record) return result;
  ImageFileTarget target(file);
  result.put_back = RestoreFromRecord(target, request.image, *result.undo_record, &result.note);
  return result;
}

Outcome RecoverReport(const RecoverRequest& request, const RecoverResult& result) {
  Outcome o;
  o.success_line = true;
  // A record found counts as a change even when put_back is 0, since the record itself was
  // removed.
  o.files_changed = result.undo_record.has_value();
  if (!result.note.empty()) o.notes.push_back(result.note);
  o.json = {{"image", request.image},
            {"undo_record",
             result.undo_record ? nlohmann::json(*result.undo_record) : nlohmann::json(nullptr)},
            {"put_back", result.put_back}};
  // Tested before put_back, which is 0 both without a record and when the image already held the
  // old bytes.
  if (!result.undo_record) {
    o.text = "no undo record beside " + InputName(request.image) + ": nothing to put back\n";
  } else if (result.put_back != 0) {
    o.text = "put back the " + std::to_string(result.put_back) + " bytes of " +
             InputName(request.image) + " that an interrupted insert had changed, and removed " +
             OutputName(*result.undo_record) + "\n";
  } else {
    o.text = InputName(request.image) + " already held the old bytes; removed the undo record " +
             OutputName(*result.undo_record) + "\n";
  }
  return o;
}

}  // namespace quorvane
