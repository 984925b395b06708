// The jobs of `quorvane patch`: make, apply and describe IPS and BPS patches
// of whole images, through the patch library (codec/patch/patch_core.h). Files are
// read whole; outputs go through the no-loss layer, so a refused or failed
// job leaves no output behind. Each job returns its result, and a second
// function gives the report of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quorvane/outcome.h"
#include "quorvane/stream_bytes.h"
#include "codec/patch/patch_core.h"

namespace quorvane {

struct PatchCreateRequest {
  std::string original;  // a file, or "-" (at most one input is "-")
  std::string edited;
  std::string output;  // the patch, or "-" for standard output
  vokt::patch_core::Format format = vokt::patch_core::Format::BPS;
  std::string metadata;  // BPS only
  bool force = false;
};

struct PatchCreateResult {
  std::uint64_t patch_size = 0;
  std::uint64_t original_size = 0;
  std::uint64_t edited_size = 0;
};

// Writes the patch that turns ORIGINAL into EDITED. UsageError for metadata
// in an IPS patch or two inputs on standard input; JobError when an input
// cannot be read, the patch cannot be made (IPS: a change past 16 MiB) or
// the output may not or cannot be written.
PatchCreateResult CreatePatch(const PatchCreateRequest& request, Notes& notes);
Outcome CreatePatchReport(const PatchCreateRequest& request, const PatchCreateResult& result);

struct PatchApplyRequest {
  std::string original;
  std::string patch;
  std::string output;
  bool force = false;
};

struct PatchApplyResult {
  vokt::patch_core::Format format = vokt::patch_core::Format::BPS;
  std::uint64_t output_size = 0;
  // IPS: zeros added to reach a truncation size past the records' end.
  std::uint64_t zeros_added = 0;
};

// Writes ORIGINAL with PATCH applied. JobError when the patch is damaged,
// does not fit the original (BPS checks both), or the output may not or
// cannot be written.
PatchApplyResult ApplyPatch(const PatchApplyRequest& request, Notes& notes);
Outcome ApplyPatchReport(const PatchApplyRequest& request, const PatchApplyResult& result);

struct PatchInfoRequest {
  std::string patch;
  std::string original;  // empty: not checked against an image
};

struct PatchInfoResult {
  // Walked again for the report's listing, which is not kept; shared with
  // the report, which outlives the result.
  std::shared_ptr<const Bytes> patch;
  vokt::patch_core::Description description;           // the figures, without the records
  std::optional<vokt::patch_core::SourceMatch> match;  // when an original was given
};

// Reads the patch, and the original when given. JobError when the patch is
// no patch or damaged past reading; a BPS patch whose checksum fails is
// described (the report then asks for exit status 1, as for an original
// that is not the patch's).
PatchInfoResult DescribePatch(const PatchInfoRequest& request);
Outcome DescribePatchReport(const PatchInfoRequest& request, const PatchInfoResult& result);

}  // namespace quorvane
