// quorvane's reports as JSON on standard output, one object a run: the
// command's report when it has one, and an error object otherwise, so that a
// script that asked for --json can always parse what it got.
//
// Names are bytes on POSIX and need not be UTF-8, while JSON text must be:
// each byte that is not part of valid UTF-8 is written as U+FFFD, the
// replacement character. A name is then shown, not rebuilt, from the JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quorvane {

// The object as pretty-printed JSON text with a final newline, bytes that
// are not UTF-8 replaced as above.
std::string JsonText(const nlohmann::json& j);

// Reports the object (see Report and ReportAfterChange in common.h) and
// remembers that this run has printed its JSON.
void ReportJson(const nlohmann::json& j);
void ReportJsonAfterChange(const nlohmann::json& j);

// Reports a piece of JSON text made by JsonText (a report written a piece at
// a time) and remembers that this run has printed its JSON.
void ReportJsonPiece(const std::string& text, bool afterChange);

// Whether this run has printed its JSON object yet.
bool JsonWasPrinted();

// {"error": MESSAGE, "exit_status": STATUS, "command": COMMAND}, COMMAND
// left out when empty; printed unless this run has printed its JSON already.
// Never throws: it is called on the way out of a failed run.
void ReportJsonError(const std::string& command, const std::string& message, int status);

}  // namespace quorvane
