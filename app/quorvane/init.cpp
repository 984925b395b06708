// quorvane init IMAGE [-o MANIFEST] [--unpack DIR] [--min-size N] [--confidence LEVEL]
//               [--base N]... [--min-free N] [-j N] [-f] [--json]:
// the command line of the init job (init_job.h).
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/init_job.h"
#include "quorvane/numbers.h"
#include "quorvane/report.h"
#include "vokt.h"

namespace quorvane {

namespace {
// Turns the command line of init into a run of its job. SetupInit binds the options to a shared
// InitOptions, in which the numbers stay text. The callback it returns converts them, fills an
// InitRequest, and lets RunJob carry out Init and pass its result to InitReport. A bad number or a
// clash over standard output is therefore met before the image is opened.
struct InitOptions {
  std::string image;
  std::string manifest;
  std::string unpack;
  std::string minSize = std::to_string(VOKT_SCAN_MIN_SIZE);
  std::string confidence = "high";
  std::vector<std::string> bases;
  std::string minFree = "256";
  std::string jobs;
  bool force = false;
  bool json = false;
};

CommandRun SetupInit(CLI::App& sub) {
  // Owned jointly with the returned callback: CLI11 stores references to these fields and fills
  // them after this function has returned.
  auto o = std::make_shared<InitOptions>();
  sub.add_option("IMAGE", o->image, "the image to write a build manifest for")->required();
  // Without -o the field stays empty, and Init derives the name from IMAGE.
  sub.add_option("-o,--output", o->manifest,
                 "the manifest to write; - is standard output (default: IMAGE with the "
                 "extension .toml)")
      ->type_name("MANIFEST");
  sub.add_option("--unpack", o->unpack,
                 "unpack each stream listed into DIR, as the manifest's inputs (default: the "
                 "manifest names them in \"unpacked\" beside it and writes none)")
      ->type_name("DIR");
  sub.add_option("--min-size", o->minSize,
                 "smallest unpacked size of a stream, 1 to 65535 (default " +
                     std::to_string(VOKT_SCAN_MIN_SIZE) + ")")
      ->type_name("N");
  sub.add_option("--confidence", o->confidence,
                 "the least confidence of a stream listed: high, medium or low (default: high; "
                 "only streams a packer writes again are built, the others are commented out)")
      ->check(CLI::IsMember({"high", "medium", "low"}))
      ->type_name("LEVEL");
  sub.add_option("--base", o->bases,
                 "an address base, in hex, to try with every pointer format besides the likely "
                 "ones (0, 0x08000000, the LoROM fast mirror); may be given more than once")
      ->type_name("N");
  sub.add_option("--min-free", o->minFree,
                 "the shortest run of one byte value listed as free space, 16 to 1073741824 "
                 "(default 256)")
      ->type_name("N");
  sub.add_option("-j,--jobs", o->jobs,
                 "threads for the scan, 1 to 256 (default: one per processor)")
      ->type_name("N");
  sub.add_flag("-f,--force", o->force, "overwrite existing outputs");
  AddJsonOption(sub, o->json);
  return [o]() {
    InitRequest request;
    request.image = o->image;
    request.manifest = o->manifest;
    request.unpack = o->unpack;
    request.options = ScanOptionsFrom(o->minSize, o->jobs);
    // The membership check on the option leaves just the three words, or the default "high", to
    // convert here.
    request.least = ConfidenceFrom(o->confidence);
    for (const std::string& base : o->bases) request.bases.push_back(ParseOffset(base));
    // The upper limit, 1 shifted left by 30, is the 1073741824 that the help text names.
    request.min_free = ParseCount(o->minFree, "--min-free", 16, std::uint64_t{1} << 30);
    request.force = o->force;
    // With -o - the manifest itself goes to standard output, where a JSON report would mix with
    // it. This has to come before RunJob, while nothing has been written.
    RefuseJsonBesideData(o->json, o->manifest == "-", "the manifest (-o -)");
    return RunJob(o->json, [&](Notes& notes) { return InitReport(request, Init(request, notes)); });
  };
}

// Nothing reads the variable; it exists so that its initializer registers the command during
// static initialization.
[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"init", "write a starter build manifest for IMAGE: its streams, their pointers, free space",
     36, &SetupInit});
}  // namespace

}  // namespace quorvane
