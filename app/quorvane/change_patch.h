// Patches as quorvane's commands write them: the format a patch file is to
// have, and the patch of one guarded change (an insert's), against the image
// as it was before it.
#pragma once

#include <string>

#include "quorvane/insert_steps.h"
#include "quorvane/undo_record.h"
#include "vokt/patch.hpp"

namespace quorvane {

// The format of a patch to write: `format_option` ("ips", "bps", or empty
// for the extension of `path`). UsageError when neither says.
vokt::patch::Format PatchFormatFor(const std::string& path, const std::string& format_option);

// UsageError unless `path` names a patch file by its extension ("-" is
// refused: the command's report goes to standard output); JobError when it
// exists and force is off. For the checks before a command's work.
void CheckChangePatchAllowed(const std::string& path, bool force);

// Writes to `path` (through the no-loss layer) the patch that turns the
// image with change.old_bytes at change.offset into the image with the new
// span there. `image` is read whole; `shows_new` says whether it holds the
// change already. The image is held in memory twice while the patch is made.
// JobError naming the patch when it cannot be made (an IPS change past
// 16 MiB) or written.
void WriteChangePatch(const std::string& path, bool force, PatchTarget& image, bool shows_new,
                      const UndoRecord& change);

}  // namespace quorvane
