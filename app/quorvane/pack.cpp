// quorvane pack IN... [-o OUT] [--smallest] [-j N] [-f] [--json]: one
// stream per input, each into its own output.
//
// Inputs are packed by a small pool of threads, each with its own Codec
// (a Codec serves one thread at a time and keeps its working memory between
// inputs). A failing input is reported and the others go on; the summary,
// printed in input order whatever order the threads finish in, names every
// input that failed, and the exit status is 1 when any did.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "platform/file_identity.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/file_plan.h"
#include "quorvane/json_report.h"
#include "quorvane/parallel.h"

namespace quorvane {

namespace {
struct PackOptions {
  std::vector<std::string> inputs;
  std::string output;
  bool smallest = false;
  std::string jobs;
  bool force = false;
  bool json = false;
};

struct Outcome {
  std::string output;
  std::size_t unpacked = 0;
  std::size_t packed = 0;
  std::string error;  // empty when it worked
};

Outcome PackOne(vokt::Codec& codec, const std::string& input, const std::string& output,
                vokt::PackMode mode, bool force) {
  Outcome out;
  out.output = output;
  try {
    CheckOutputAllowed(output, force);
    const Bytes plain = ReadPlainInput(input);
    const Bytes stream = PackBytes(codec, plain, mode, input);
    WriteOutput(output, stream.data(), stream.size(), force);
    out.unpacked = plain.size();
    out.packed = stream.size();
  } catch (const JobError& e) {
    out.error = e.what();
  } catch (const std::bad_alloc&) {
    out.error = InputName(input) + ": out of memory";
  }
  return out;
}

CommandRun SetupPack(CLI::App& sub) {
  auto o = std::make_shared<PackOptions>();
  sub.add_option("IN", o->inputs, "files to pack (1 to 65535 bytes each); - is standard input")
      ->required();
  sub.add_option("-o,--output", o->output,
                 "output of a single input; - is standard output (default: IN with .cmp "
                 "before its extension, or standard output for -)")
      ->type_name("OUT");
  sub.add_flag("--smallest", o->smallest,
               "the shortest stream the format allows (default: the classic greedy packer, "
               "byte for byte what vokt writes)");
  sub.add_option("-j,--jobs", o->jobs,
                 "inputs packed at once, 1 to 256 (default: one per processor)")
      ->type_name("N");
  sub.add_flag("-f,--force", o->force, "overwrite existing outputs");
  sub.add_flag("--json", o->json, "print the summary as JSON");
  return [o]() {
    const std::vector<std::string>& inputs = o->inputs;
    if (!o->output.empty() && inputs.size() != 1) {
      throw UsageError("-o names the output of a single input; " + std::to_string(inputs.size()) +
                       " were given");
    }
    if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
      throw UsageError("standard input (-) can be read only once");
    }
    std::vector<std::string> outputs;
    for (const std::string& in : inputs) {
      outputs.push_back(!o->output.empty() ? o->output : in == "-" ? "-" : PackedName(in));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (outputs[i] == outputs[j] && outputs[i] != "-") {
          throw UsageError(InputName(inputs[j]) + " and " + InputName(inputs[i]) +
                           " would both be packed to " + OutputName(outputs[i]));
        }
      }
    }
    // Two names of one file, and an output that is also an input, are
    // refused before any work: the runs would race for the file, or pack a
    // file that another input's run is replacing.
    std::vector<vokt::platform::TFileIdentity> ids;
    for (const std::string& in : inputs) {
      ids.push_back(in == "-" ? vokt::platform::IdentityOfStdin()
                              : vokt::platform::IdentityOfPath(in));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (ids[i].SameAs(ids[j])) {
          throw UsageError(InputName(inputs[j]) + " and " + InputName(inputs[i]) +
                           " are one file, named twice");
        }
      }
      if (outputs[i] == "-") continue;
      const vokt::platform::TFileIdentity out = vokt::platform::IdentityOfPath(outputs[i]);
      for (std::size_t j = 0; j < inputs.size(); ++j) {
        if (out.SameAs(ids[j])) {
          throw UsageError(OutputName(outputs[i]) + ", the output of " + InputName(inputs[i]) +
                           ", is also an input" +
                           (i == j ? std::string() : " (" + InputName(inputs[j]) + ")"));
        }
      }
    }
    // The same, by the files the names lead to (also outputs not made yet).
    FilePlan plan;
    for (const std::string& in : inputs) plan.Reads(in, "the input");
    for (const std::string& out : outputs) plan.Writes(out, "the output");
    plan.Check();
    plan.RemoveStaleTemporaries();
    const bool dataOnStdout = std::find(outputs.begin(), outputs.end(), "-") != outputs.end();
    if (o->json && dataOnStdout) {
      throw UsageError(
          "--json and a stream on standard output (-o -, or input -) cannot share standard "
          "output: give -o FILE, or leave out --json");
    }
    const vokt::PackMode mode = o->smallest ? vokt::PackMode::Smallest : vokt::PackMode::Greedy;

    std::vector<Outcome> outcomes(inputs.size());
    const unsigned threads = !o->jobs.empty()
                                 ? static_cast<unsigned>(ParseCount(o->jobs, "-j", 1, 256))
                                 : JobCount(0);
    ForEachInParallel<vokt::Codec>(inputs.size(), threads, [&](vokt::Codec& codec, std::size_t i) {
      outcomes[i] = PackOne(codec, inputs[i], outputs[i], mode, o->force);
    });

    std::vector<std::string> failed;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (!outcomes[i].error.empty()) {
        Note("pack: " + outcomes[i].error);
        failed.push_back(inputs[i]);
      }
    }
    const bool anyWritten = failed.size() < inputs.size();
    if (o->json) {
      nlohmann::json summary;
      summary["mode"] = ModeName(mode);
      summary["inputs"] = nlohmann::json::array();
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        nlohmann::json item{{"input", inputs[i]},
                            {"output", outcomes[i].output},
                            {"ok", outcomes[i].error.empty()}};
        if (outcomes[i].error.empty()) {
          item["unpacked"] = outcomes[i].unpacked;
          item["packed"] = outcomes[i].packed;
        } else {
          item["error"] = outcomes[i].error;
        }
        summary["inputs"].push_back(item);
      }
      summary["failed"] = failed;
      anyWritten ? ReportJsonAfterChange(summary) : ReportJson(summary);
    } else if (!dataOnStdout) {
      std::string text;
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!outcomes[i].error.empty()) continue;
        text += "packed " + InputName(inputs[i]) + " (" + std::to_string(outcomes[i].unpacked) +
                " bytes) into a " + ModeName(mode) + " stream of " +
                std::to_string(outcomes[i].packed) + " bytes: " + OutputName(outcomes[i].output) +
                "\n";
      }
      if (inputs.size() > 1) {
        text += "packed " + std::to_string(inputs.size() - failed.size()) + " of " +
                std::to_string(inputs.size()) + " inputs";
        if (!failed.empty()) {
          text += "; failed:";
          for (const std::string& f : failed) text += " " + InputName(f);
        }
        text += "\n";
      }
      anyWritten ? ReportSuccess(text) : Report(text);
    }
    if (!failed.empty() && inputs.size() > 1) {
      std::string line = std::to_string(failed.size()) + " of " + std::to_string(inputs.size()) +
                         " inputs failed:";
      for (const std::string& f : failed) line += " " + InputName(f);
      Note("pack: " + line);
    }
    return failed.empty() ? 0 : 1;
  };
}

[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"pack", "pack each IN into a stream of its own", 20, &SetupPack});
}  // namespace

}  // namespace quorvane
