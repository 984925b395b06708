// The renderer (see report.h): one place that turns an Outcome into what the
// user sees and into the exit status.
#include "quorvane/report.h"

#include "platform/std_streams.h"
#include "quorvane/messages.h"
#include "quorvane/errors.h"
#include "quorvane/json_report.h"

namespace quorvane {

namespace {

// The report with its listing in place of the mark, written a piece at a
// time so that its memory does not grow with the listing.
void RenderWithListing(const Outcome& outcome, bool json) {
  const std::string whole = json ? JsonText(outcome.json) : outcome.text;
  const std::string mark = json ? nlohmann::json(kListingMark).dump() : kListingMark;
  const std::size_t at = whole.find(mark);
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string pending = whole.substr(0, at);
  const auto send = [&] {
    if (pending.empty()) return;
    if (json) {
      ReportJsonPiece(pending, outcome.files_changed);
    } else {
      outcome.files_changed ? ReportAfterChange(pending) : Report(pending);
    }
    pending.clear();
  };
  if (at != std::string::npos) {
    outcome.listing(json, [&](const std::string& piece) {
      pending += piece;
      if (pending.size() >= kPiece) send();
    });
    pending += whole.substr(at + mark.size());
  }
  send();
}

}  // namespace

int Render(const Outcome& outcome, bool json) {
  for (const std::string& line : outcome.notes) Note(line);
  if (outcome.listing && !(!json && outcome.success_line && Quiet())) {
    RenderWithListing(outcome, json);
  } else if (json) {
    outcome.files_changed ? ReportJsonAfterChange(outcome.json) : ReportJson(outcome.json);
  } else if (!outcome.text.empty() && !(outcome.success_line && Quiet())) {
    outcome.files_changed ? ReportAfterChange(outcome.text) : Report(outcome.text);
  }
  return outcome.status;
}

int RunJob(bool json, const std::function<Outcome(Notes&)>& job) {
  Notes notes;
  Outcome outcome;
  try {
    outcome = job(notes);
  } catch (...) {
    for (const std::string& line : notes) Note(line);
    throw;
  }
  outcome.notes.insert(outcome.notes.begin(), notes.begin(), notes.end());
  return Render(outcome, json);
}

void RefuseJsonBesideData(bool json, bool dataOnStdout, const std::string& what) {
  if (json && dataOnStdout) {
    throw UsageError("--json and " + what +
                     " cannot share standard output: name a file instead, or leave out --json");
  }
}

}  // namespace quorvane
