// What a finished job tells its user, before anything is printed: the report
// as text and as one JSON object, the lines for standard error, whether the
// job changed files, and the exit status it asks for. A job (or the function
// that describes its result) fills it in; the renderer (report.h) alone
// prints it, so that every command keeps the same rules for -q, --json and a
// report that cannot be written.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace quorvane {

// Lines a job has for standard error while it works (warnings about its
// inputs): kept apart from the outcome so that they are shown even when the
// job then fails.
using Notes = std::vector<std::string>;

// Where a listing goes (see Outcome::listing): in the text report, or as the
// JSON string value, of the outcome.
inline constexpr const char* kListingMark = "\x01listing\x01";

// Writes one piece of a listing.
using ListingWriter = std::function<void(const std::string&)>;

struct Outcome {
  // The text report, lines ending in "\n"; empty when there is none (the
  // job's data went to standard output).
  std::string text;
  // The same report as one JSON object, printed instead of `text` under
  // --json.
  nlohmann::json json = nlohmann::json::object();
  // `text` only confirms that the files were changed as asked: --quiet
  // leaves it out. A report that is the answer itself (info, scan) is kept.
  bool success_line = false;
  // The job changed the user's files. A report that cannot be printed is
  // then only a warning and the exit status stays as it is: the status says
  // what happened to the files.
  bool files_changed = false;
  // Lines for standard error ("quorvane: " is put in front), printed before
  // the report and also under --quiet: failures of parts of the job, warnings.
  Notes notes;
  // 0 when the job did all it was asked; 1 when part of it failed or its
  // answer is "no" (a patch checked against the wrong original).
  int status = 0;
  // A listing too long to hold in memory (the records of a patch of
  // millions), walked while the report is written: the renderer calls it in
  // place of kListingMark, with whether the report is JSON (the listing is
  // then the JSON value) and the writer of its pieces.
  std::function<void(bool json, const ListingWriter& write)> listing;
};

}  // namespace quorvane
