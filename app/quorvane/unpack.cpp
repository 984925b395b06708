// quorvane unpack IMAGE OFFSET [-o OUT] [-f]: the stream at an offset of an
// image, unpacked into a file of its own (named as vokt names it) or onto
// standard output.
//
// Only a stream that decodes cleanly is written: one that ends, within the
// image, at exactly the size its header announces. Anything else is almost
// always a wrong offset, and a file of garbage would only hide that.
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/file_plan.h"

namespace quorvane {

namespace {
struct UnpackOptions {
  std::string image;
  std::string offset;
  std::string output;
  bool force = false;
};

CommandRun SetupUnpack(CLI::App& sub) {
  auto o = std::make_shared<UnpackOptions>();
  AddImageAndOffset(sub, o->image, o->offset);
  sub.add_option("-o,--output", o->output,
                 "where the bytes go; - is standard output (default: IMAGE with .OFFSET "
                 "before its extension, or standard output when IMAGE is -)")
      ->type_name("OUT");
  sub.add_flag("-f,--force", o->force, "overwrite an existing output");
  return [o]() {
    const std::uint64_t offset = ParseOffset(o->offset);
    const std::string output = !o->output.empty() ? o->output
                               : o->image == "-"  ? "-"
                                                  : UnpackedName(o->image, offset);
    CheckOutputAllowed(output, o->force);
    FilePlan plan;
    plan.Reads(o->image, "the image");
    plan.Writes(output, "the output");
    plan.Check();
    plan.RemoveStaleTemporaries();
    const ImageBytes at = ReadImageAt(o->image, offset, vokt::kMaxPackedSize);
    const DecodedStream stream = DecodeAt(at.bytes, o->image, offset);
    WriteOutput(output, stream.plain.data(), stream.plain.size(), o->force);
    if (output != "-") {
      ReportSuccess("unpacked " + std::to_string(stream.plain.size()) + " bytes from the " +
                    std::to_string(stream.consumed) + "-byte stream at " + OffsetText(offset) +
                    " of " + InputName(o->image) + " to " + OutputName(output) + "\n");
    }
    return 0;
  };
}

[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"unpack", "unpack the stream at OFFSET of IMAGE", 10, &SetupUnpack});
}  // namespace

}  // namespace quorvane
