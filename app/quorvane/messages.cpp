// quorvane's console: notes on standard error, reports on standard output,
// and --quiet (see messages.h).
#include "quorvane/messages.h"

#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/errors.h"

namespace quorvane {

void Note(std::string_view line) {
  // The whole line is built first, so prefix, text and newline go out in a single write.
  std::string text = "quorvane: ";
  text.append(line);
  text += '\n';
  (void)vokt::platform::WriteStderr(text);
}

void Report(std::string_view text) {
  if (!vokt::platform::WriteStdout(text)) {
    throw JobError("cannot write the report to standard output");
  }
}

namespace {
// Starts false, so success lines are printed until SetQuiet(true) is called.
bool gQuiet = false;
}  // namespace

void SetQuiet(bool quiet) { gQuiet = quiet; }
bool Quiet() { return gQuiet; }

void ReportSuccess(std::string_view text) {
  // Under --quiet the text is dropped before any write is tried, so an unwritable standard output
  // brings no warning here.
  if (!gQuiet) ReportAfterChange(text);
}

void ReportAfterChange(std::string_view text) {
  if (!vokt::platform::WriteStdout(text)) {
    Note("warning: the work is done, but its report could not be written to standard output");
  }
}

}  // namespace quorvane
