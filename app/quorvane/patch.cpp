// quorvane patch create ORIGINAL EDITED -o PATCH [--format ips|bps] [--metadata TEXT]
// quorvane patch apply ORIGINAL PATCH -o OUT
// quorvane patch info PATCH [ORIGINAL] [--json]
//
// IPS and BPS patches of whole images, made, applied and described by the
// patch library (vokt/patch.hpp). Files are read whole; outputs go through
// the no-loss layer, so a refused or failed job leaves no output behind.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <limits>
#include <memory>

#include "quorvane/change_patch.h"
#include "quorvane/command.h"
#include "quorvane/common.h"

namespace quorvane {

namespace {
namespace vp = vokt::patch;

constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();

struct PatchOptions {
  std::string original, edited, patch, output, format, metadata;
  bool metadata_given = false;
  bool force = false;
  bool json = false;
};

std::string Count(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The library's refusal, as the job's error.
[[noreturn]] void Refuse(const std::string& what, const vp::Error& e) {
  throw JobError(what + ": " + e.what());
}

int RunCreate(const PatchOptions& o) {
  const vp::Format format = PatchFormatFor(o.output, o.format);
  if (o.metadata_given && format == vp::Format::IPS) {
    throw UsageError("--metadata is for BPS patches: IPS has no place for it");
  }
  if (o.original == "-" && o.edited == "-") {
    throw UsageError("only one of ORIGINAL and EDITED can be standard input");
  }
  CheckOutputAllowed(o.output, o.force);
  const Bytes source = ReadInput(o.original, kAnySize);
  const Bytes target = ReadInput(o.edited, kAnySize);
  vp::CreateOptions options;
  options.format = format;
  options.metadata = o.metadata;
  Bytes patch;
  try {
    patch = vp::Create(source, target, options);
  } catch (const vp::Error& e) {
    Refuse("cannot make an " + std::string(vp::FormatName(format)) + " patch of " +
               InputName(o.original) + " to " + InputName(o.edited),
           e);
  }
  WriteOutput(o.output, patch.data(), patch.size(), o.force);
  if (o.output != "-") {
    Report("made the " + std::string(vp::FormatName(format)) + " patch " + OutputName(o.output) +
           " (" + Count(patch.size()) + ") of " + InputName(o.original) + " (" +
           Count(source.size()) + ") to " + InputName(o.edited) + " (" + Count(target.size()) +
           ")\n");
  }
  return 0;
}

int RunApply(const PatchOptions& o) {
  if (o.original == "-" && o.patch == "-") {
    throw UsageError("only one of ORIGINAL and PATCH can be standard input");
  }
  CheckOutputAllowed(o.output, o.force);
  const Bytes source = ReadInput(o.original, kAnySize);
  const Bytes patch = ReadInput(o.patch, kAnySize);
  Bytes target;
  vp::ApplyNotes notes;
  try {
    target = vp::Apply(source, patch, {}, &notes);
  } catch (const vp::Error& e) {
    Refuse("cannot apply " + InputName(o.patch) + " to " + InputName(o.original), e);
  }
  if (notes.zeros_added != 0) {
    Note("note: the patch's truncation size lies past the end its records make: " +
         Count(notes.zeros_added) + " of zeros added to reach it");
  }
  WriteOutput(o.output, target.data(), target.size(), o.force);
  if (o.output != "-") {
    const vp::Format format = *vp::FormatFromMagic(patch);
    Report("applied the " + std::string(vp::FormatName(format)) + " patch " +
           InputName(o.patch) + " to " + InputName(o.original) + ": " + OutputName(o.output) +
           " (" + Count(target.size()) + ")" +
           (format == vp::Format::IPS ? "; IPS cannot check that this was its original\n"
                                      : "; original and result checked\n"));
  }
  return 0;
}

std::string Crc(std::uint32_t crc) {
  static const char* digits = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += digits[(crc >> shift) & 15];
  return text;
}

// The report of a patch of millions of records is written as the records
// are walked, a piece at a time, so that its memory does not grow with them.
class PieceReport {
 public:
  void Add(const std::string& text) {
    pending_ += text;
    if (pending_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (!pending_.empty()) Report(pending_);
    pending_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  std::string pending_;
};

// JSON of one record or action inside the report's list: nlohmann's own
// layout at that depth, a comma before all but the first.
std::string ListedJson(const nlohmann::json& entry, bool first) {
  std::string dumped = entry.dump(2);
  std::string text = first ? "\n    " : ",\n    ";
  for (const char c : dumped) {
    text += c;
    if (c == '\n') text += "    ";
  }
  return text;
}

int RunInfo(const PatchOptions& o) {
  if (o.original == "-" && o.patch == "-") {
    throw UsageError("only one of PATCH and ORIGINAL can be standard input");
  }
  const Bytes patch = ReadInput(o.patch, kAnySize);
  // A first walk for the figures, then one for the listing: nothing of the
  // records is kept.
  struct Nothing : vp::PatchVisitor {} nothing;
  vp::Description d;
  try {
    d = vp::Describe(patch, nothing);
  } catch (const vp::Error& e) {
    Refuse("cannot read " + InputName(o.patch), e);
  }
  std::optional<vp::SourceMatch> match;
  if (!o.original.empty()) match = vp::MatchSource(d, ReadInput(o.original, kAnySize));
  const bool bps = d.format == vp::Format::BPS;

  nlohmann::json j{{"patch", o.patch}, {"format", vp::FormatName(d.format)},
                   {"patch_size", d.patch_size}};
  std::string text = InputName(o.patch) + ": " + vp::FormatName(d.format) + " patch, " +
                     Count(d.patch_size) + "\n";
  const char* const kList = "\x01list\x01";
  if (bps) {
    j["target_size"] = d.target_size;
    j["source_size"] = d.source_size;
    j["source_crc32"] = Crc(d.source_crc);
    j["target_crc32"] = Crc(d.target_crc);
    j["patch_crc32"] = Crc(d.patch_crc);
    j["patch_crc32_matches"] = d.patch_crc_matches;
    j["metadata"] = d.metadata;
    j["actions"] = kList;
    text += "  original: " + Count(d.source_size) + ", CRC-32 " + Crc(d.source_crc) + "\n";
    text += "  result:   " + Count(d.target_size) + ", CRC-32 " + Crc(d.target_crc) + "\n";
    text += "  patch CRC-32 " + Crc(d.patch_crc) +
            (d.patch_crc_matches ? " (matches its bytes)\n"
                                 : " (does NOT match its bytes: the patch is damaged)\n");
    if (!d.metadata.empty()) text += "  metadata: " + d.metadata + "\n";
    text += "  " + std::to_string(d.entries) + " actions:";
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
    j["records"] = kList;
    j["truncate_to"] = d.truncate_to ? nlohmann::json(*d.truncate_to) : nlohmann::json(nullptr);
    text += "  " + std::to_string(d.entries) + (d.entries == 1 ? " record" : " records") +
            ", reaching " + OffsetText(d.reach) +
            (d.truncate_to ? "; the result is cut or grown to " + OffsetText(*d.truncate_to)
                           : std::string()) +
            "; IPS has no checksums\n";
  }
  int status = bps && !d.patch_crc_matches ? 1 : 0;
  std::string verdict;
  if (match) {
    j["original"] = o.original;
    j["original_crc32"] = Crc(match->crc);
    if (bps) {
      j["original_size_matches"] = match->size_matches;
      j["original_crc32_matches"] = match->crc_matches;
      verdict = match->ok() ? "is the original this patch was made for"
                : !match->size_matches ? "is NOT the original: its size differs"
                                       : "is NOT the original: its CRC-32 is " + Crc(match->crc);
      verdict = "  " + InputName(o.original) + " " + verdict + "\n";
      if (!match->ok()) status = 1;
    } else {
      verdict = "  " + InputName(o.original) + ": IPS cannot tell whether it is the original\n";
    }
  }

  // The listing, walked again and written as it goes.
  PieceReport out;
  std::string after;  // what follows the listing
  if (o.json) {
    const std::string whole = j.dump(2) + "\n";
    const std::string quoted = nlohmann::json(kList).dump();
    const std::size_t at = whole.find(quoted);
    out.Add(whole.substr(0, at) + "[");
    after = whole.substr(at + quoted.size());
  } else {
    out.Add(text);
    after = verdict;
  }
  struct Lister : vp::PatchVisitor {
    PieceReport* out = nullptr;
    bool json = false;
    bool first = true;
    void Record(const vp::IpsRecord& r) override {
      if (json) {
        nlohmann::json record{{"offset", r.offset}, {"length", r.length}, {"run", r.run}};
        if (r.run) record["value"] = r.run_value;
        out->Add(ListedJson(record, first));
      } else {
        out->Add("    " + OffsetText(r.offset) + "  " + (r.run ? "run of " : "data, ") +
                 Count(r.length) + (r.run ? " of 0x" + Crc(r.run_value).substr(8) : std::string()) +
                 "\n");
      }
      first = false;
    }
    void Step(const vp::BpsStep& s) override {
      if (json) {
        out->Add(ListedJson({{"action", vp::BpsActionName(s.action)}, {"at", s.target_offset},
                             {"length", s.length}, {"from", s.from}},
                            first));
      } else {
        out->Add("    " + OffsetText(s.target_offset) + "  " + vp::BpsActionName(s.action) + " " +
                 Count(s.length) + " from " + OffsetText(s.from) + "\n");
      }
      first = false;
    }
  } lister;
  lister.out = &out;
  lister.json = o.json;
  (void)vp::Describe(patch, lister);  // read once already: no error now
  if (o.json && !lister.first) out.Add("\n  ");
  out.Add((o.json ? "]" : "") + after);
  out.Flush();
  return status;
}

CommandRun SetupPatch(CLI::App& sub) {
  auto o = std::make_shared<PatchOptions>();
  sub.require_subcommand(1);
  CLI::App* create = sub.add_subcommand("create", "make the patch that turns ORIGINAL into EDITED");
  create->add_option("ORIGINAL", o->original, "the image as it was; - is standard input")->required();
  create->add_option("EDITED", o->edited, "the image as it is to be; - is standard input")->required();
  create->add_option("-o,--output", o->output, "the patch; - is standard output")
      ->type_name("PATCH")
      ->required();
  create->add_option("--format", o->format, "ips or bps (default: from PATCH's extension)")
      ->type_name("ips|bps");
  create->add_option("--metadata", o->metadata, "text stored in a BPS patch")->type_name("TEXT");
  create->add_flag("-f,--force", o->force, "overwrite an existing PATCH");

  CLI::App* apply = sub.add_subcommand("apply", "apply PATCH to ORIGINAL, making OUT");
  apply->add_option("ORIGINAL", o->original, "the image the patch was made for; - is standard input")
      ->required();
  apply->add_option("PATCH", o->patch, "an IPS or BPS patch; - is standard input")->required();
  apply->add_option("-o,--output", o->output, "the patched image; - is standard output")
      ->type_name("OUT")
      ->required();
  apply->add_flag("-f,--force", o->force, "overwrite an existing OUT");

  CLI::App* info = sub.add_subcommand(
      "info", "show a patch's format, sizes, checksums and records or actions");
  info->add_option("PATCH", o->patch, "an IPS or BPS patch; - is standard input")->required();
  info->add_option("ORIGINAL", o->original,
                   "an image to check against the patch (BPS): exit status 1 when it is not the "
                   "original");
  info->add_flag("--json", o->json, "print the report as JSON");

  return [o, create, apply]() {
    if (create->parsed()) {
      o->metadata_given = create->count("--metadata") > 0;
      return RunCreate(*o);
    }
    if (apply->parsed()) return RunApply(*o);
    return RunInfo(*o);
  };
}

[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"patch", "make, apply or describe an IPS or BPS patch of a whole image", 60, &SetupPatch});
}  // namespace

}  // namespace quorvane
