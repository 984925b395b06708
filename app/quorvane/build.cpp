// quorvane build MANIFEST [-j N] [--dry-run] [--json] [--depfile FILE]
//                         [--cache DIR | --no-cache] [--allow-outside]:
// the command line of the build job (build_job.h).
#include <CLI/CLI.hpp>

#include <memory>

#include "quorvane/arguments.h"
#include "quorvane/build_job.h"
#include "quorvane/command.h"
#include "quorvane/parallel.h"
#include "quorvane/report.h"

namespace quorvane {

namespace {
// Binds the build command's options to a request and returns the function that runs the job. CLI11
// keeps references to these fields and fills them in while parsing, after this setup has returned,
// so the request and the job count live in shared storage.
CommandRun SetupBuild(CLI::App& sub) {
  auto o = std::make_shared<BuildRequest>();
  auto jobs = std::make_shared<unsigned>(0);
  sub.add_option("MANIFEST", o->manifest, "the build manifest (TOML)")->required();
  sub.add_option("-j,--jobs", *jobs, "streams packed at once (default: one per processor)")
      ->check(CLI::Range(1u, 256u))
      ->type_name("N");
  sub.add_flag("--dry-run", o->dry_run, "pack and place, report, and write nothing");
  AddJsonOption(sub, o->json);
  sub.add_option(
         "--depfile", o->depfile,
         "write a make rule: the output and the patch depend on the manifest, the base and every "
         "input")
      ->type_name("FILE");
  sub.add_option("--cache", o->cache,
                 "keep packed streams in DIR (default: quorvane-cache beside the output)")
      ->type_name("DIR");
  sub.add_flag("--no-cache", o->no_cache, "pack every stream, keep nothing");
  sub.add_flag("--allow-outside", o->allow_outside,
               "let the manifest's output and patch lie outside its folder (an absolute path or "
               "one through \"..\")");
  // Capturing both shared pointers by value keeps the option targets alive as long as the command
  // can still be run.
  return [o, jobs]() {
    BuildRequest request = *o;
    // A zero here means -j was not given, since the range check refuses a typed 0.
    request.threads = JobCount(*jobs);
    return RunJob(request.json,
                  [&](Notes& notes) { return BuildReport(request, Build(request, notes)); });
  };
}

// Initialising this constant is what registers the command; nothing reads its value, hence the
// attribute.
[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"build", "put every stream of a manifest into a new image, moving and repointing", 35,
     &SetupBuild});
}  // namespace

}  // namespace quorvane
