// The one renderer of quorvane's reports: every command hands its job's
// Outcome here, and nothing else prints a command's report. It keeps the
// promises every command shares:
//   - under --json exactly one JSON object goes to standard output (errors
//     included, see ReportJsonError), text that is not UTF-8 shown with
//     U+FFFD;
//   - under --quiet a success line is left out, the notes are not;
//   - when only the report cannot be written after files were changed, the
//     run warns on standard error and keeps its status (0 when the job was
//     done), since the files are as asked; before any change it is a failure.
#pragma once

#include <functional>
#include <string>

#include "quorvane/outcome.h"

namespace quorvane {

// Prints the outcome (text, or JSON when `json`) and returns the exit
// status. JobError when the report cannot be written and no file changed.
int Render(const Outcome& outcome, bool json);

// Runs a command's job and renders its outcome: the way every command ends.
// `job` gets the notes to fill while it works; they are printed before the
// report, or, when the job throws, before the error goes on up to the
// program's entry, which maps it to its exit status and message.
int RunJob(bool json, const std::function<Outcome(Notes&)>& job);

// UsageError when --json is asked for while standard output also carries
// data (`what` names that use, e.g. "-o -"): one JSON object could not be
// told apart from the data. Checked before any work.
void RefuseJsonBesideData(bool json, bool dataOnStdout, const std::string& what);

}  // namespace quorvane
