#include "quorvane/change_patch.h"

#include <algorithm>

#include "quorvane/command.h"
#include "quorvane/common.h"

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

void WriteChangePatch(const std::string& patch_path, bool force, const ImageReadAt& read_image,
                      std::uint64_t length, bool shows_new, const SpanChange& change) {
  if (length > SIZE_MAX) throw JobError("the image is too large to hold in memory for its patch");
  Bytes now(static_cast<std::size_t>(length));
  if (!read_image(0, now.data(), now.size())) {
    throw JobError("cannot read the image back to make the patch " + OutputName(patch_path));
  }
  Bytes other = now;
  const std::vector<std::uint8_t>& put = shows_new ? change.old_span : change.new_span;
  std::copy(put.begin(), put.end(), other.begin() + static_cast<std::ptrdiff_t>(change.offset));
  const Bytes& before = shows_new ? other : now;
  const Bytes& after = shows_new ? now : other;
  vokt::patch::CreateOptions options;
  options.format = PatchFormatFor(patch_path, "");
  Bytes patch;
  try {
    patch = vokt::patch::Create(before, after, options);
  } catch (const vokt::patch::Error& e) {
    throw JobError("cannot make the patch " + OutputName(patch_path) + ": " + e.what());
  }
  WriteOutput(patch_path, patch.data(), patch.size(), force);
}

}  // namespace quorvane
