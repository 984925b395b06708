// The header checksum of an image file (see image_header.h): the file is
// read whole, as the checksums sum all of it.
#include "quorvane/image_header.h"

#include "platform/platform.h"
#include "quorvane/inputs.h"
#include "quorvane/offset_text.h"

namespace quorvane {

std::optional<vokt::engine::HeaderState> DetectImageHeader(const std::string& path) {
  // Turned away before any read, so standard input is not used up for a report and its bytes stay
  // there for the caller.
  if (path == "-") return std::nullopt;
  const std::int64_t size = vokt::platform::FileSizeByName(path);
  // A negative size gives no header, and is tested before the cast because it would turn into a
  // huge unsigned number. The limit itself is allowed: a file of exactly 67108864 bytes is still
  // read.
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxHeaderImage) return std::nullopt;
  const Bytes image = ReadInput(path, static_cast<std::size_t>(kMaxHeaderImage));
  return vokt::engine::DetectHeader(image.data(), image.size());
}

// The layout follows the title inside the brackets, and an empty one leaves no stray blank. The
// stored value of a sum is shown either way, the computed one only when the two differ.
std::string HeaderText(const std::optional<vokt::engine::HeaderState>& header) {
  if (!header) return "none of " + vokt::engine::HeaderFamilyNames();
  std::string text = std::string(vokt::engine::HeaderFamilyName(header->family)) + " (" +
                     vokt::engine::HeaderFamilyTitle(header->family) +
                     (header->layout.empty() ? "" : " " + header->layout) + ") header at " +
                     OffsetText(header->header_at) +
                     (header->copier_header ? " after a 512-byte copier header" : "") + ": ";
  for (std::size_t i = 0; i < header->sums.size(); ++i) {
    const vokt::engine::HeaderSum& sum = header->sums[i];
    if (i != 0) text += ", ";
    text +=
        std::string(sum.name) + " " + OffsetText(sum.stored) +
        (sum.holds() ? " holds" : " does not hold (it should be " + OffsetText(sum.computed) + ")");
  }
  return text;
}

// Unlike HeaderText, this gives the computed value even for a sum that holds, and the places and
// sums stay numbers instead of text.
nlohmann::json HeaderJson(const std::optional<vokt::engine::HeaderState>& header) {
  if (!header) return nullptr;
  // Made an array from the start, because a default json value is null: a header without sums then
  // gives [].
  nlohmann::json sums = nlohmann::json::array();
  for (const vokt::engine::HeaderSum& sum : header->sums) {
    sums.push_back({{"name", sum.name},
                    {"at", sum.at},
                    {"stored", sum.stored},
                    {"computed", sum.computed},
                    {"holds", sum.holds()}});
  }
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array of
  // arrays.
  return {{"family", vokt::engine::HeaderFamilyName(header->family)},
          {"title", vokt::engine::HeaderFamilyTitle(header->family)},
          {"layout", header->layout},
          {"at", header->header_at},
          {"copier_header", header->copier_header},
          {"holds", header->holds()},
          {"sums", sums}};
}

}  // namespace quorvane
