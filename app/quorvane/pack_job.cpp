// The pack job and its report (see pack_job.h).
#include "quorvane/pack_job.h"

#include "quorvane/file_plan.h"

#include <algorithm>

#include "platform/file_identity.h"
#include "quorvane/errors.h"
#include "quorvane/inputs.h"
#include "quorvane/names.h"
#include "quorvane/outputs.h"
#include "quorvane/parallel.h"
#include "quorvane/stream_bytes.h"

namespace quorvane {

namespace {
// Packs each input of a request into a stream of its own and reports how it went. PackInputs has
// PackOutputs settle the output names and refuse bad combinations, sweeps stale temporaries, then
// runs PackOne for each index on the pool, which hands in the thread's codec. PackOne turns a
// JobError or a lack of memory into text in its result, so one bad input does not stop the others.
// An empty error is the mark of success that Failed and PackReport go by. PackReport packs
// nothing: it words the finished result as notes, JSON, text and an exit status.
PackedInput PackOne(vokt::Codec& codec, const std::string& input, const std::string& output,
                    vokt::PackMode mode, bool force) {
  PackedInput out;
  out.input = input;
  out.output = output;
  try {
    // Asked before the input is read, so an output that may not be written costs no reading or
    // packing.
    CheckOutputAllowed(output, force);
    const Bytes plain = ReadPlainInput(input);
    const Bytes stream = PackBytes(codec, plain, mode, input);
    WriteOutput(output, stream.data(), stream.size(), force);
    // The sizes are set only once the write has returned, so an input that failed keeps its zeros.
    out.unpacked = plain.size();
    out.packed = stream.size();
    out.read = ReadLength(stream);
  } catch (const JobError& e) {
    out.error = e.what();
  } catch (const std::bad_alloc&) {
    out.error = InputName(input) + ": out of memory";
  }
  return out;
}
}  // namespace

std::size_t PackResult::Failed() const {
  return static_cast<std::size_t>(std::count_if(
      items.begin(), items.end(), [](const PackedInput& i) { return !i.error.empty(); }));
}

std::vector<std::string> PackOutputs(const PackRequest& request) {
  const std::vector<std::string>& inputs = request.inputs;
  // Any count but one is refused, so -o with an empty list of inputs is an error too.
  if (!request.output.empty() && inputs.size() != 1) {
    throw UsageError("-o names the output of a single input; " + std::to_string(inputs.size()) +
                     " were given");
  }
  if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
    throw UsageError("standard input (-) can be read only once");
  }
  std::vector<std::string> outputs;
  for (const std::string& in : inputs) {
    // Without -o, standard input is packed to standard output, as "-" gives no name to derive one
    // from.
    outputs.push_back(!request.output.empty() ? request.output : in == "-" ? "-" : PackedName(in));
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // This compares the names as text, which also catches one input given twice in the same
      // spelling. Different spellings of one file are left to the identities and the plan below.
      if (outputs[i] == outputs[j] && outputs[i] != "-") {
        throw UsageError(InputName(inputs[j]) + " and " + InputName(inputs[i]) +
                         " would both be packed to " + OutputName(outputs[i]));
      }
    }
  }
  // Two names of one file are refused before any work: the runs would race
  // for the file.
  std::vector<vokt::platform::TFileIdentity> ids;
  for (const std::string& in : inputs) {
    // Standard input gets an identity too, so that it is compared with the named files. The list
    // runs parallel to the inputs, and the loops below rely on equal indexes.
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
  }
  // An output that is also an input, or another output, by the files the
  // names lead to (also outputs not made yet): a run would pack a file that
  // another input's run is replacing.
  FilePlan plan;
  for (const std::string& in : inputs) plan.Reads(in, "the input");
  for (const std::string& out : outputs) plan.Writes(out, "the output");
  // The check comes after every read and write has been entered, since an output may clash with an
  // input that stands later in the list.
  plan.Check();
  return outputs;
}

PackResult PackInputs(const PackRequest& request, Notes& notes) {
  const std::vector<std::string> outputs = PackOutputs(request);
  // A second plan, of the outputs alone, serves the sweep. It runs before the pool starts, while
  // none of this run's outputs is being written.
  FilePlan outputsOnly;
  for (const std::string& out : outputs) outputsOnly.Writes(out, "the output");
  outputsOnly.RemoveStaleTemporaries(notes);
  PackResult result;
  // Sized before the threads start: each then assigns only the element of its own index, so no
  // lock is needed and the order stays that of the request.
  result.items.resize(request.inputs.size());
  ForEachInParallel<vokt::Codec>(
      request.inputs.size(), request.threads, [&](vokt::Codec& codec, std::size_t i) {
        result.items[i] =
            PackOne(codec, request.inputs[i], outputs[i], request.mode, request.force);
      });
  return result;
}

Outcome PackReport(const PackRequest& request, const PackResult& result) {
  Outcome o;
  const std::size_t total = result.items.size();
  const std::size_t failed = result.Failed();
  std::string failedNames;
  for (const PackedInput& item : result.items) {
    if (item.error.empty()) continue;
    o.notes.push_back("pack: " + item.error);
    failedNames += " " + InputName(item.input);
  }
  // With a single input its own note above says it all, so the count is added only for several.
  if (failed != 0 && total > 1) {
    o.notes.push_back("pack: " + std::to_string(failed) + " of " + std::to_string(total) +
                      " inputs failed:" + failedNames);
  }
  // One failure of three gives status 1 with files_changed true; three of three give status 1 and
  // false.
  o.status = failed == 0 ? 0 : 1;
  o.files_changed = failed < total;
  // A line that says what was packed; when nothing was, the summary is the
  // one word on what happened and stays under --quiet.
  o.success_line = o.files_changed;

  const char* mode = ModeName(request.mode);
  o.json["mode"] = mode;
  o.json["inputs"] = nlohmann::json::array();
  nlohmann::json failedList = nlohmann::json::array();
  bool dataOnStdout = false;
  for (const PackedInput& item : result.items) {
    nlohmann::json j{{"input", item.input}, {"output", item.output}, {"ok", item.error.empty()}};
    if (item.error.empty()) {
      j["unpacked"] = item.unpacked;
      j["packed"] = item.packed;
      j["packed_read"] = item.read;
    } else {
      j["error"] = item.error;
      failedList.push_back(item.input);
    }
    o.json["inputs"].push_back(j);
    dataOnStdout = dataOnStdout || item.output == "-";
  }
  o.json["failed"] = failedList;

  // The notes, the status and the JSON are filled by now, so only the text is left empty.
  if (dataOnStdout) return o;  // the stream is what standard output carries
  for (const PackedInput& item : result.items) {
    if (!item.error.empty()) continue;
    o.text += "packed " + InputName(item.input) + " (" + std::to_string(item.unpacked) +
              " bytes) into a " + mode + " stream of " + StreamSizeText(item.read, item.packed) +
              ": " + OutputName(item.output) + "\n";
  }
  if (total > 1) {
    o.text +=
        "packed " + std::to_string(total - failed) + " of " + std::to_string(total) + " inputs";
    // Each name in failedNames brings its own leading space, hence none after the colon: "packed 2
    // of 3 inputs; failed: b.bin".
    if (failed != 0) o.text += "; failed:" + failedNames;
    o.text += "\n";
  }
  return o;
}

}  // namespace quorvane
