// The unpack job and its report (see unpack_job.h).
#include "quorvane/unpack_job.h"

#include "quorvane/file_plan.h"
#include "quorvane/inputs.h"
#include "quorvane/insert_steps.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"

namespace quorvane {

namespace {
// A named output wins. Otherwise a name is derived from the image and offset, except for standard
// input, which has no file name to derive one from.
std::string OutputFor(const UnpackRequest& request) {
  if (!request.output.empty()) return request.output;
  return request.image == "-" ? "-" : UnpackedName(request.image, request.offset);
}
}  // namespace

// The output's name is settled first because the plan needs it, and the plan comes before the
// image is read. Writing comes last, so an exception from reading or decoding leaves before
// WriteOutput is reached.
UnpackResult Unpack(const UnpackRequest& request, Notes& notes) {
  UnpackResult result;
  result.output = OutputFor(request);
  PlanOneOutput({{request.image, "the image"}}, {result.output, "the output"}, request.force,
                notes);
  const ImageBytes at = ReadImageAt(request.image, request.offset, vokt::kMaxPackedSize);
  if (request.image != "-") {
    if (auto warning = InterruptedWarning(request.image)) notes.push_back(*warning);
  }
  const DecodedStream stream = DecodeAt(at.bytes, request.image, request.offset);
  WriteOutput(result.output, stream.plain.data(), stream.plain.size(), request.force);
  result.unpacked = stream.plain.size();
  // The packed size is what the decoder consumed, not the number of bytes read at the offset.
  result.packed = stream.consumed;
  return result;
}

Outcome UnpackReport(const UnpackRequest& request, const UnpackResult& result) {
  Outcome o;
  // Writing to standard output changes no file. In that case the text stays empty too, while the
  // JSON is filled either way.
  o.files_changed = result.output != "-";
  o.success_line = true;
  if (result.output != "-") {
    o.text = "unpacked " + std::to_string(result.unpacked) + " bytes from the " +
             std::to_string(result.packed) + "-byte stream at " + OffsetText(request.offset) +
             " of " + InputName(request.image) + " to " + OutputName(result.output) + "\n";
  }
  o.json = {{"image", request.image},
            {"offset", request.offset},
            {"output", result.output},
            {"unpacked_size", result.unpacked},
            {"packed_size", result.packed}};
  return o;
}

}  // namespace quorvane
