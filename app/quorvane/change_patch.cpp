#include "quorvane/change_patch.h"

#include "quorvane/errors.h"
#include "quorvane/names.h"
#include "quorvane/outputs.h"
#include "quorvane/stream_bytes.h"

namespace quorvane {

vokt::patch::Format PatchFormatFor(const std::string& path, const std::string& format_option) {
  if (format_option == "ips") return vokt::patch::Format::IPS;
  if (format_option == "bps") return vokt::patch::Format::BPS;
  if (!format_option.empty()) {
    throw UsageError("--format is ips or bps, not \"" + format_option + "\"");
  }
  if (const auto format = vokt::patch::FormatFromName(path)) return *format;
  throw UsageError("cannot tell the patch format from " + OutputName(path) +
                   ": name it .ips or .bps, or give --format ips|bps");
}

void CheckChangePatchAllowed(const std::string& path, bool force) {
  if (path == "-") throw UsageError("--patch needs a file name");
  PatchFormatFor(path, "");
  CheckOutputAllowed(path, force);
}

Bytes MakeChangePatch(const std::string& path, PatchTarget& image, const UndoRecord& change) {
  const std::int64_t length = image.Length();
  if (length < 0 || static_cast<std::uint64_t>(length) > SIZE_MAX) {
    throw JobError("cannot read the image whole to make the patch " + OutputName(path) +
                   "; nothing was written");
  }
  Bytes before(static_cast<std::size_t>(length));
  if (!image.ReadAt(0, before.data(), before.size())) {
    throw JobError("cannot read the image to make the patch " + OutputName(path) +
                   "; nothing was written");
  }
  // The other side of the change, from the record.
  Bytes after = before;
  for (std::size_t i = 0; i < change.Span(); ++i) after[change.offset + i] = change.NewByte(i);
  vokt::patch::CreateOptions options;
  options.format = PatchFormatFor(path, "");
  try {
    return vokt::patch::Create(before, after, options);
  } catch (const vokt::patch::Error& e) {
    throw JobError("the patch " + OutputName(path) + " of this change cannot be made: " + e.what() +
                   "; nothing was written");
  } catch (const std::bad_alloc&) {
    throw JobError("out of memory making the patch " + OutputName(path) + "; nothing was written");
  }
}

}  // namespace quorvane
