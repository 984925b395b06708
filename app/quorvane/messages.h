// quorvane's console: notes on standard error, reports on standard output.
// Commands print through the renderer (report.h), which uses these.
#pragma once

#include <string_view>

namespace quorvane {

// One line on standard error, "quorvane: " in front.
void Note(std::string_view line);
// Text for standard output, when no data goes there. JobError when it cannot
// be written.
void Report(std::string_view text);
// The same, once the job has changed the user's files: a report that cannot
// be written then is a warning on standard error, and the run still ends
// with status 0, because the exit status says what happened to the files,
// and they were changed as asked.
void ReportAfterChange(std::string_view text);
// The line that says a command changed or made the files it was asked to:
// as ReportAfterChange, and nothing at all under --quiet.
void ReportSuccess(std::string_view text);

// --quiet: no success lines, no progress. Set once, from the command line.
void SetQuiet(bool quiet);
bool Quiet();

}  // namespace quorvane
