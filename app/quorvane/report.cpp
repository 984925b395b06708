// The renderer (see report.h): one place that turns an Outcome into what the
// user sees and into the exit status.
#include "quorvane/report.h"

#include "platform/std_streams.h"
#include "quorvane/common.h"
#include "quorvane/errors.h"
#include "quorvane/json_report.h"

namespace quorvane {

int Render(const Outcome& outcome, bool json) {
  for (const std::string& line : outcome.notes) Note(line);
  if (json) {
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
