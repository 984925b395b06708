#include "quorvane/change_patch.h"

#include <algorithm>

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

namespace {

// The last byte an IPS record can write: one starting at 0xFFFFFF, 65535
// bytes long.
constexpr std::uint64_t kIpsLastByte = 0xFFFFFF + 0xFFFF - 1;

// How much of the image, from its start, an IPS patch of the change is to be
// made from. The change leaves source and target the same size and equal
// outside the span, so the IPS writer's records, and its refusal of a
// change out of its reach, depend only on the bytes up to the last one the
// change alters; where one lies out of reach, only on those up to the
// first such byte. Either way that is at most kIpsLastByte + 2 bytes.
std::uint64_t IpsPrefix(const UndoRecord& change) {
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < change.Span(); ++i) {
    if (change.NewByte(i) == change.old_bytes[i]) continue;
    const std::uint64_t at = change.offset + i;
    end = at + 1;
    if (at > kIpsLastByte) break;
  }
  return end;
}

}  // namespace

Bytes MakeChangePatch(const std::string& path, PatchTarget& image, const UndoRecord& change) {
  const vokt::patch::Format format = PatchFormatFor(path, "");
  std::int64_t length = image.Length();
  if (format == vokt::patch::Format::IPS) {
    length = std::min<std::int64_t>(length, static_cast<std::int64_t>(IpsPrefix(change)));
  }
  if (length < 0 || static_cast<std::uint64_t>(length) > SIZE_MAX) {
    throw JobError("cannot read the image whole to make the patch " + OutputName(path) +
                   "; nothing was written");
  }
  try {
    Bytes before(static_cast<std::size_t>(length));
    if (!image.ReadAt(0, before.data(), before.size())) {
      throw JobError("cannot read the image to make the patch " + OutputName(path) +
                     "; nothing was written");
    }
    // The other side of the change, from the record.
    Bytes after = before;
    for (std::size_t i = 0; i < change.Span() && change.offset + i < after.size(); ++i) {
      after[change.offset + i] = change.NewByte(i);
    }
    vokt::patch::CreateOptions options;
    options.format = format;
    return vokt::patch::Create(before, after, options);
  } catch (const vokt::patch::Error& e) {
    throw JobError("the patch " + OutputName(path) + " of this change cannot be made: " + e.what() +
                   "; nothing was written");
  } catch (const std::bad_alloc&) {
    throw JobError("out of memory making the patch " + OutputName(path) + "; nothing was written");
  }
}

}  // namespace quorvane
