// quorvane patch create ORIGINAL EDITED -o PATCH [--format ips|bps] [--metadata TEXT]
// quorvane patch apply ORIGINAL PATCH -o OUT
// quorvane patch info PATCH [ORIGINAL]
//
// The command line of the patch jobs (patch_job.h); each level takes --json.
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/change_patch.h"
#include "quorvane/command.h"
#include "quorvane/patch_job.h"
#include "quorvane/report.h"

namespace quorvane {

namespace {
// Defines the command line for making, applying and describing patches, and turns what was parsed
// into requests for the patch jobs. SetupPatch binds the options of the three subcommands to one
// shared PatchOptions and returns the function that runs after parsing. That function finds which
// subcommand was given, builds its request and passes the job and its report to RunJob. Exactly
// one subcommand is required, so they can share fields such as the original and the patch without
// disturbing each other.
struct PatchOptions {
  std::string original, edited, patch, output, format, metadata;
  bool force = false;
  bool json = false;
};

CommandRun SetupPatch(CLI::App& sub) {
  // The parser keeps references to these fields and fills them after this function has returned.
  // The shared pointer, copied into the returned function, keeps them alive until the job has run.
  auto o = std::make_shared<PatchOptions>();
  sub.require_subcommand(1);
  CLI::App* create = sub.add_subcommand("create", "make the patch that turns ORIGINAL into EDITED");
  create->add_option("ORIGINAL", o->original, "the image as it was; - is standard input")
      ->required();
  create->add_option("EDITED", o->edited, "the image as it is to be; - is standard input")
      ->required();
  create->add_option("-o,--output", o->output, "the patch; - is standard output")
      ->type_name("PATCH")
      ->required();
  create->add_option("--format", o->format, "ips or bps (default: from PATCH's extension)")
      ->type_name("ips|bps");
  create->add_option("--metadata", o->metadata, "text stored in a BPS patch")->type_name("TEXT");
  create->add_flag("-f,--force", o->force, "overwrite an existing PATCH");
  AddJsonOption(*create, o->json);

  CLI::App* apply = sub.add_subcommand("apply", "apply PATCH to ORIGINAL, making OUT");
  apply
      ->add_option("ORIGINAL", o->original, "the image the patch was made for; - is standard input")
      ->required();
  apply->add_option("PATCH", o->patch, "an IPS or BPS patch; - is standard input")->required();
  apply->add_option("-o,--output", o->output, "the patched image; - is standard output")
      ->type_name("OUT")
      ->required();
  apply->add_flag("-f,--force", o->force, "overwrite an existing OUT");
  AddJsonOption(*apply, o->json);

  CLI::App* info =
      sub.add_subcommand("info", "show a patch's format, sizes, checksums and records or actions");
  info->add_option("PATCH", o->patch, "an IPS or BPS patch; - is standard input")->required();
  // Not required: left out, it stays empty, which DescribePatch takes as no image to compare.
  info->add_option("ORIGINAL", o->original,
                   "an image to check against the patch (BPS): exit status 1 when it is not the "
                   "original");
  AddJsonOption(*info, o->json);

  // The subcommands are captured as plain pointers, since the parser owns them; it must still
  // exist when this runs. The info command needs no capture, being the case left when neither of
  // the others was parsed.
  return [o, create, apply]() {
    if (create->parsed()) {
      PatchCreateRequest request{o->original, o->edited,
                                 o->output,   PatchFormatFor(o->output, o->format),
                                 o->metadata, o->force};
      // Counting the option rather than testing its text also refuses an empty --metadata "" for
      // IPS, which the test in CreatePatch lets through. The format must be settled first, as it
      // may come from the extension of the output.
      if (create->count("--metadata") > 0 && request.format == vokt::patch_core::Format::IPS) {
        throw UsageError("--metadata is for BPS patches: IPS has no place for it");
      }
      RefuseJsonBesideData(o->json, o->output == "-", "the patch (-o -)");
      return RunJob(o->json, [&](Notes& notes) {
        return CreatePatchReport(request, CreatePatch(request, notes));
      });
    }
    if (apply->parsed()) {
      const PatchApplyRequest request{o->original, o->patch, o->output, o->force};
      RefuseJsonBesideData(o->json, o->output == "-", "the patched image (-o -)");
      return RunJob(o->json, [&](Notes& notes) {
        return ApplyPatchReport(request, ApplyPatch(request, notes));
      });
    }
    const PatchInfoRequest request{o->patch, o->original};
    return RunJob(o->json,
                  [&](Notes&) { return DescribePatchReport(request, DescribePatch(request)); });
  };
}

// Nothing reads the constant: it exists so that its initialiser registers the command at start-up.
[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"patch", "make, apply or describe an IPS or BPS patch of a whole image", 60, &SetupPatch});
}  // namespace

}  // namespace quorvane
