// Patches as quorvane's commands write them: the format a patch file is to
// have, and the patch of one guarded change (an insert's), against the image
// as it was before it.
#pragma once

#include <string>

#include "quorvane/insert_steps.h"
#include "quorvane/undo_record.h"
#include "codec/patch/patch_core.h"

namespace quorvane {

// The format of a patch to write: `format_option` ("ips", "bps", or empty
// for the extension of `path`). UsageError when neither says.
vokt::patch_core::Format PatchFormatFor(const std::string& path, const std::string& format_option);

// UsageError unless `path` names a patch file by its extension ("-" is
// refused: the command's report goes to standard output); JobError when it
// exists and force is off. For the checks before a command's work.
void CheckChangePatchAllowed(const std::string& path, bool force);

// The patch, in the format `path` names, that turns the image with
// change.old_bytes at change.offset into the image with the new span there.
// `image` must still hold the old bytes: the patch is made before the
// change, so that a patch that cannot be made (an IPS change past 16 MiB)
// stops the run before the image is touched. Memory: for IPS, the image up
// to the last byte the change alters, at most 16 MiB + 64 KiB, held twice;
// for BPS, 1 MiB of the image at a time (it is read once, for its CRC-32s)
// and the patch, about the size of the change. JobError naming the patch
// when it cannot be made.
Bytes MakeChangePatch(const std::string& path, PatchTarget& image, const UndoRecord& change);

}  // namespace quorvane
