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
namespace vp = vokt::patch_core;

// Carries out the patch commands and words their reports. CreatePatch and ApplyPatch plan the
// output, read both files whole, call the patch library and write what it returns, while
// DescribePatch only reads. Each returns figures that its report function turns into text, JSON
// and a status. The library's refusals leave as a JobError through Refuse; misuse of standard
// input is a UsageError raised before anything is read. The records of a described patch are not
// stored: the report carries a function that walks the patch again and writes them through Lister.
constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();

std::string Count(std::uint64_t n) { return vokt::ByteCount(n); }

// The library's refusal, as the job's error.
[[noreturn]] void Refuse(const std::string& what, const vp::Error& e) {
  // This never returns, so code after a catch block that calls it runs only when the library
  // succeeded.
  throw JobError(what + ": " + e.what());
}

// Eight digits are the full width of a 32-bit checksum.
std::string Crc(std::uint32_t crc) { return "0x" + vokt::HexDigits(crc, 8); }
}  // namespace

PatchCreateResult CreatePatch(const PatchCreateRequest& request, Notes& notes) {
  // The same rule as on the command line, for any caller of the job. It goes by the text, so empty
  // metadata passes with IPS.
  if (!request.metadata.empty() && request.format == vp::Format::IPS) {
    throw UsageError("--metadata is for BPS patches: IPS has no place for it");
  }
  // Standard input can be read only once; the second read would find nothing left of it.
  if (request.original == "-" && request.edited == "-") {
    throw UsageError("only one of ORIGINAL and EDITED can be standard input");
  }
  // Planned before either image is read, so that whatever is refused here costs no reading and no
  // patch making.
  PlanOneOutput({{request.original, "ORIGINAL"}, {request.edited, "EDITED"}},
                {request.output, "the patch"}, request.force, notes);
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
  // Reached only with a finished patch: when the library refuses, nothing is written to the
  // output.
  WriteOutput(request.output, patch.data(), patch.size(), request.force);
  return {patch.size(), source.size(), target.size()};
}

Outcome CreatePatchReport(const PatchCreateRequest& request, const PatchCreateResult& result) {
  Outcome o;
  // With "-" the patch itself goes to standard output, so no file changes and the text below stays
  // empty. The JSON is filled either way.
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

PatchApplyResult ApplyPatch(const PatchApplyRequest& request, Notes& notes) {
  if (request.original == "-" && request.patch == "-") {
    throw UsageError("only one of ORIGINAL and PATCH can be standard input");
  }
  PlanOneOutput({{request.original, "ORIGINAL"}, {request.patch, "PATCH"}},
                {request.output, "the output"}, request.force, notes);
  const Bytes source = ReadInput(request.original, kAnySize);
  const Bytes patch = ReadInput(request.patch, kAnySize);
  Bytes target;
  vp::ApplyNotes applied;
  try {
    target = vp::Apply(source, patch, {}, &applied);
  } catch (const vp::Error& e) {
    Refuse("cannot apply " + InputName(request.patch) + " to " + InputName(request.original), e);
  }
  WriteOutput(request.output, target.data(), target.size(), request.force);
  // The format is taken from the patch's own first bytes. The optional is read without a test,
  // which relies on Apply having refused a patch of neither format.
  return {*vp::FormatFromMagic(patch), target.size(), applied.zeros_added};
}

Outcome ApplyPatchReport(const PatchApplyRequest& request, const PatchApplyResult& result) {
  Outcome o;
  o.files_changed = request.output != "-";
  o.success_line = true;
  const bool ips = result.format == vp::Format::IPS;
  // For instance, records that end at 0x100 with a truncation size of 0x120 make this note speak
  // of 32 bytes of zeros.
  if (result.zeros_added != 0) {
    o.notes.push_back("note: the patch's truncation size lies past the end its records make: " +
                      Count(result.zeros_added) + " of zeros added to reach it");
  }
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
  // False for IPS, which holds no checksums to compare the original or the result with.
  return o;
}

PatchInfoResult DescribePatch(const PatchInfoRequest& request) {
  if (request.original == "-" && request.patch == "-") {
    throw UsageError("only one of PATCH and ORIGINAL can be standard input");
  }
  PatchInfoResult result;
  // Shared rather than plain, because the report's listing reads these bytes after this function
  // has returned.
  result.patch = std::make_shared<const Bytes>(ReadInput(request.patch, kAnySize));
  // A first walk for the figures; the report walks the records again.
  struct Nothing : vp::PatchVisitor {
  } nothing;
  try {
    result.description = vp::Describe(*result.patch, nothing);
  } catch (const vp::Error& e) {
    Refuse("cannot read " + InputName(request.patch), e);
  }
  if (!request.original.empty()) {
    // The image is read only once the patch has proven readable. Without one, match stays unset
    // and the report leaves out the comparison.
    result.match = vp::MatchSource(result.description, ReadInput(request.original, kAnySize));
  }
  return result;
}

namespace {

// JSON of one record or action inside the report's list: nlohmann's own
// layout at that depth, a comma before all but the first.
std::string ListedJson(const nlohmann::json& entry, bool first) {
  // The list sits one level down in the report, so its entries start four spaces in. Each line
  // break of the dump gets four more: a key that dump(2) sets at two spaces ends up at six. The
  // comma goes in front, as an entry cannot know whether another follows.
  const std::string dumped = entry.dump(2);
  std::string text = first ? "\n    " : ",\n    ";
  for (const char c : dumped) {
    text += c;
    if (c == '\n') text += "    ";
  }
  return text;
}

// Writes each record or action as the patch is walked again.
class Lister : public vp::PatchVisitor {
 public:
  Lister(bool json, const ListingWriter& write) : json_(json), write_(write) {}
  void Record(const vp::IpsRecord& r) override {
    if (json_) {
      nlohmann::json record{{"offset", r.offset}, {"length", r.length}, {"run", r.run}};
      // Only a run has a single repeated byte to show; a data record has no "value" key.
      if (r.run) record["value"] = r.run_value;
      write_(ListedJson(record, first_));
    } else {
      write_("    " + OffsetText(r.offset) + "  " + (r.run ? "run of " : "data, ") +
             Count(r.length) +
             (r.run ? " of 0x" + vokt::HexDigits(r.run_value, 2) : std::string()) + "\n");
    }
    // Cleared in both forms of output; it decides the comma before the next entry and is what
    // Empty goes by.
    first_ = false;
  }
  void Step(const vp::BpsStep& s) override {
    if (json_) {
      write_(ListedJson({{"action", vp::BpsActionName(s.action)},
                         {"at", s.target_offset},
                         {"length", s.length},
                         {"from", s.from}},
                        first_));
    } else {
      write_("    " + OffsetText(s.target_offset) + "  " + vp::BpsActionName(s.action) + " " +
             Count(s.length) + " from " + OffsetText(s.from) + "\n");
    }
    first_ = false;
  }
  bool Empty() const { return first_; }

 private:
  bool json_;
  // Held by reference, so the writer must outlive the Lister; the listing function makes its
  // Lister inside the call that was given the writer.
  const ListingWriter& write_;
  bool first_ = true;
};

}  // namespace

Outcome DescribePatchReport(const PatchInfoRequest& request, const PatchInfoResult& result) {
  const vp::Description& d = result.description;
  const bool bps = d.format == vp::Format::BPS;
  Outcome o;
  nlohmann::json& j = o.json;
  // This assignment replaces the whole JSON value, so it has to come before the keys added below.
  j = {
      {"patch", request.patch}, {"format", vp::FormatName(d.format)}, {"patch_size", d.patch_size}};
  std::string& text = o.text;
  text = InputName(request.patch) + ": " + vp::FormatName(d.format) + " patch, " +
         Count(d.patch_size) + "\n";
  if (bps) {
    j["target_size"] = d.target_size;
    j["source_size"] = d.source_size;
    j["source_crc32"] = Crc(d.source_crc);
    j["target_crc32"] = Crc(d.target_crc);
    j["patch_crc32"] = Crc(d.patch_crc);
    j["patch_crc32_matches"] = d.patch_crc_matches;
    j["metadata"] = d.metadata;
    // The mark holds the place of the list that the listing function writes; the text ends with
    // the same mark.
    j["actions"] = kListingMark;
    text += "  original: " + Count(d.source_size) + ", CRC-32 " + Crc(d.source_crc) + "\n";
    text += "  result:   " + Count(d.target_size) + ", CRC-32 " + Crc(d.target_crc) + "\n";
    text += "  patch CRC-32 " + Crc(d.patch_crc) +
            (d.patch_crc_matches ? " (matches its bytes)\n"
                                 : " (does NOT match its bytes: the patch is damaged)\n");
    if (!d.metadata.empty()) text += "  metadata: " + d.metadata + "\n";
    text += "  " + std::to_string(d.entries) + " actions:";
    // The index serves both arrays and, through the cast, the action's name, so the enum's values
    // must run from 0 to 3 in the arrays' order.
    for (int a = 0; a < 4; ++a) {
      text += std::string(a ? "," : "") + " " + std::to_string(d.actions[a]) + " " +
              vp::BpsActionName(static_cast<vp::BpsAction>(a)) + " (" +
              Count(d.bytes_by_action[a]) + ")";
    }
    text += "\n";
  } else {
    // The records' reach is not the result's size: the result keeps the
    // original's bytes past it, and a truncation size cuts or grows it.
    j["reach"] = d.reach;
    j["records"] = kListingMark;
    // The key is present even without a truncation size, as null.
    j["truncate_to"] = d.truncate_to ? nlohmann::json(*d.truncate_to) : nlohmann::json(nullptr);
    text += "  " + std::to_string(d.entries) + (d.entries == 1 ? " record" : " records") +
            ", reaching " + OffsetText(d.reach) +
            (d.truncate_to ? "; the result is cut or grown to " + OffsetText(*d.truncate_to)
                           : std::string()) +
            "; IPS has no checksums\n";
  }
  text += kListingMark;
  // A patch whose own checksum fails is still described in full, but with status 1. IPS has no
  // such checksum and gets 0.
  o.status = bps && !d.patch_crc_matches ? 1 : 0;
  if (const auto& match = result.match) {
    j["original"] = request.original;
    j["original_crc32"] = Crc(match->crc);
    if (bps) {
      j["original_size_matches"] = match->size_matches;
      j["original_crc32_matches"] = match->crc_matches;
      // Size is judged before the checksum, so an image that differs in both is reported by its
      // size.
      const std::string verdict = match->ok() ? "is the original this patch was made for"
                                  : !match->size_matches
                                      ? "is NOT the original: its size differs"
                                      : "is NOT the original: its CRC-32 is " + Crc(match->crc);
      text += "  " + InputName(request.original) + " " + verdict + "\n";
      // The status is only ever raised here: a matching original does not clear the 1 of a damaged
      // patch.
      if (!match->ok()) o.status = 1;
    } else {
      text += "  " + InputName(request.original) + ": IPS cannot tell whether it is the original\n";
    }
  }
  // The capture copies the shared pointer, so the patch's bytes live as long as the listing, even
  // once the result is gone.
  o.listing = [patch = result.patch](bool json, const ListingWriter& write) {
    if (json) write("[");
    Lister lister(json, write);
    (void)vp::Describe(*patch, lister);  // read once already: no error now
    // A patch without entries gives "[]" on one line; otherwise the bracket closes on a line of
    // its own, two spaces in, level with the key.
    if (json) write(lister.Empty() ? "]" : "\n  ]");
  };
  return o;
}

}  // namespace quorvane
