// The patch jobs and their reports (see patch_job.h).
#include "quorvane/patch_job.h"

#include <limits>

#include "quorvane/errors.h"
#include "quorvane/file_plan.h"
#include "quorvane/inputs.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"
#include "text/hex_text.h"
#include "text/wording.h"

namespace quorvane {

namespace {
namespace vp = vokt::patch;

constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();

std::string Count(std::uint64_t n) { return vokt::ByteCount(n); }

// The library's refusal, as the job's error.
[[noreturn]] void Refuse(const std::string& what, const vp::Error& e) {
  throw JobError(what + ": " + e.what());
}

std::string Crc(std::uint32_t crc) { return "0x" + vokt::HexDigits(crc, 8); }
}  // namespace

PatchCreateResult CreatePatch(const PatchCreateRequest& request) {
  if (!request.metadata.empty() && request.format == vp::Format::IPS) {
    throw UsageError("--metadata is for BPS patches: IPS has no place for it");
  }
  if (request.original == "-" && request.edited == "-") {
    throw UsageError("only one of ORIGINAL and EDITED can be standard input");
  }
  CheckOutputAllowed(request.output, request.force);
  FilePlan plan;
  plan.Reads(request.original, "ORIGINAL");
  plan.Reads(request.edited, "EDITED");
  plan.Writes(request.output, "the patch");
  plan.Check();
  plan.RemoveStaleTemporaries();
  const Bytes source = ReadInput(request.original, kAnySize);
  const Bytes target = ReadInput(request.edited, kAnySize);
  vp::CreateOptions options;
  options.format = request.format;
  options.metadata = request.metadata;
  Bytes patch;
  try {
    patch = vp::Create(source, target, options);
  } catch (const vp::Error& e) {
    Refuse("cannot make an " + std::string(vp::FormatName(request.format)) + " patch of " +
               InputName(request.original) + " to " + InputName(request.edited),
           e);
  }
  WriteOutput(request.output, patch.data(), patch.size(), request.force);
  return {patch.size(), source.size(), target.size()};
}

Outcome CreatePatchReport(const PatchCreateRequest& request, const PatchCreateResult& result) {
  Outcome o;
  o.files_changed = request.output != "-";
  o.success_line = true;
  const std::string format = vp::FormatName(request.format);
  if (request.output != "-") {
    o.text = "made the " + format + " patch " + OutputName(request.output) + " (" +
             Count(result.patch_size) + ") of " + InputName(request.original) + " (" +
             Count(result.original_size) + ") to " + InputName(request.edited) + " (" +
             Count(result.edited_size) + ")\n";
  }
  o.json = {{"patch", request.output},
            {"format", format},
            {"patch_size", result.patch_size},
            {"original", request.original},
            {"original_size", result.original_size},
            {"edited", request.edited},
            {"edited_size", result.edited_size}};
  return o;
}

PatchApplyResult ApplyPatch(const PatchApplyRequest& request) {
  if (request.original == "-" && request.patch == "-") {
    throw UsageError("only one of ORIGINAL and PATCH can be standard input");
  }
  CheckOutputAllowed(request.output, request.force);
  FilePlan plan;
  plan.Reads(request.original, "ORIGINAL");
  plan.Reads(request.patch, "PATCH");
  plan.Writes(request.output, "the output");
  plan.Check();
  plan.RemoveStaleTemporaries();
  const Bytes source = ReadInput(request.original, kAnySize);
  const Bytes patch = ReadInput(request.patch, kAnySize);
  Bytes target;
  try {
    target = vp::Apply(source, patch);
  } catch (const vp::Error& e) {
    Refuse("cannot apply " + InputName(request.patch) + " to " + InputName(request.original), e);
  }
  WriteOutput(request.output, target.data(), target.size(), request.force);
  return {*vp::FormatFromMagic(patch), target.size()};
}

Outcome ApplyPatchReport(const PatchApplyRequest& request, const PatchApplyResult& result) {
  Outcome o;
  o.files_changed = request.output != "-";
  o.success_line = true;
  const bool ips = result.format == vp::Format::IPS;
  if (request.output != "-") {
    o.text = "applied the " + std::string(vp::FormatName(result.format)) + " patch " +
             InputName(request.patch) + " to " + InputName(request.original) + ": " +
             OutputName(request.output) + " (" + Count(result.output_size) + ")" +
             (ips ? "; IPS cannot check that this was its original\n"
                  : "; original and result checked\n");
  }
  o.json = {{"output", request.output},
            {"format", vp::FormatName(result.format)},
            {"output_size", result.output_size},
            {"original", request.original},
            {"patch", request.patch},
            {"checked", !ips}};
  return o;
}

PatchInfoResult DescribePatch(const PatchInfoRequest& request) {
  if (request.original == "-" && request.patch == "-") {
    throw UsageError("only one of PATCH and ORIGINAL can be standard input");
  }
  const Bytes patch = ReadInput(request.patch, kAnySize);
  PatchInfoResult result;
  try {
    result.description = vp::Describe(patch);
  } catch (const vp::Error& e) {
    Refuse("cannot read " + InputName(request.patch), e);
  }
  if (!request.original.empty()) {
    result.match = vp::MatchSource(result.description, ReadInput(request.original, kAnySize));
  }
  return result;
}

Outcome DescribePatchReport(const PatchInfoRequest& request, const PatchInfoResult& result) {
  const vp::Description& d = result.description;
  const bool bps = d.format == vp::Format::BPS;
  Outcome o;
  nlohmann::json& j = o.json;
  j = {{"patch", request.patch},
       {"format", vp::FormatName(d.format)},
       {"patch_size", d.patch_size},
       {"target_size", d.target_size}};
  std::string& text = o.text;
  text = InputName(request.patch) + ": " + vp::FormatName(d.format) + " patch, " +
         Count(d.patch_size) + "\n";
  if (bps) {
    j["source_size"] = d.source_size;
    j["source_crc32"] = Crc(d.source_crc);
    j["target_crc32"] = Crc(d.target_crc);
    j["patch_crc32"] = Crc(d.patch_crc);
    j["patch_crc32_matches"] = d.patch_crc_matches;
    j["metadata"] = d.metadata;
    text += "  original: " + Count(d.source_size) + ", CRC-32 " + Crc(d.source_crc) + "\n";
    text += "  result:   " + Count(d.target_size) + ", CRC-32 " + Crc(d.target_crc) + "\n";
    text += "  patch CRC-32 " + Crc(d.patch_crc) +
            (d.patch_crc_matches ? " (matches its bytes)\n"
                                 : " (does NOT match its bytes: the patch is damaged)\n");
    if (!d.metadata.empty()) text += "  metadata: " + d.metadata + "\n";
    nlohmann::json steps = nlohmann::json::array();
    std::uint64_t counts[4] = {0, 0, 0, 0};
    for (const vp::BpsStep& s : d.steps) {
      ++counts[static_cast<int>(s.action)];
      steps.push_back({{"action", vp::BpsActionName(s.action)},
                       {"at", s.target_offset},
                       {"length", s.length},
                       {"from", s.from}});
    }
    j["actions"] = steps;
    text += "  " + std::to_string(d.steps.size()) + " actions:";
    for (int a = 0; a < 4; ++a) {
      text += std::string(a ? "," : "") + " " + std::to_string(counts[a]) + " " +
              vp::BpsActionName(static_cast<vp::BpsAction>(a)) + " (" +
              Count(d.bytes_by_action[a]) + ")";
    }
    text += "\n";
    for (const vp::BpsStep& s : d.steps) {
      text += "    " + OffsetText(s.target_offset) + "  " + vp::BpsActionName(s.action) + " " +
              Count(s.length) + " from " + OffsetText(s.from) + "\n";
    }
  } else {
    nlohmann::json records = nlohmann::json::array();
    for (const vp::IpsRecord& r : d.records) {
      nlohmann::json record{{"offset", r.offset}, {"length", r.length}, {"run", r.run}};
      if (r.run) record["value"] = r.run_value;
      records.push_back(record);
    }
    j["records"] = records;
    j["truncate_to"] = d.truncate_to ? nlohmann::json(*d.truncate_to) : nlohmann::json(nullptr);
    text += "  " + std::to_string(d.records.size()) +
            (d.records.size() == 1 ? " record" : " records") + ", reaching " +
            OffsetText(d.target_size) + (d.truncate_to ? " (the result is cut to that size)" : "") +
            "; IPS has no checksums\n";
    for (const vp::IpsRecord& r : d.records) {
      text += "    " + OffsetText(r.offset) + "  " + (r.run ? "run of " : "data, ") +
              Count(r.length) +
              (r.run ? " of 0x" + vokt::HexDigits(r.run_value, 2) : std::string()) + "\n";
    }
  }
  o.status = bps && !d.patch_crc_matches ? 1 : 0;
  if (const auto& match = result.match) {
    j["original"] = request.original;
    j["original_crc32"] = Crc(match->crc);
    if (bps) {
      j["original_size_matches"] = match->size_matches;
      j["original_crc32_matches"] = match->crc_matches;
      const std::string verdict = match->ok() ? "is the original this patch was made for"
                                  : !match->size_matches
                                      ? "is NOT the original: its size differs"
                                      : "is NOT the original: its CRC-32 is " + Crc(match->crc);
      text += "  " + InputName(request.original) + " " + verdict + "\n";
      if (!match->ok()) o.status = 1;
    } else {
      text += "  " + InputName(request.original) + ": IPS cannot tell whether it is the original\n";
    }
  }
  return o;
}

}  // namespace quorvane
