/*
 * Serialises reports and passes them on for output, sharing one process-wide flag so that no error
 * object follows a report already begun.
 */
#include "quorvane/json_report.h"

#include "quorvane/errors.h"
#include "quorvane/messages.h"

namespace quorvane {

namespace {
bool gPrinted = false;
}  // namespace

std::string JsonText(const nlohmann::json& j) {
  // The default error handler would throw on bytes that are not UTF-8.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void ReportJson(const nlohmann::json& j) {
  const std::string text = JsonText(j);
  // Set after the text is built but before it is written: a failed build still allows an error
  // object, a failed write does not.
  gPrinted = true;
  Report(text);
}

void ReportJsonAfterChange(const nlohmann::json& j) {
  const std::string text = JsonText(j);
  gPrinted = true;
  ReportAfterChange(text);
}

void ReportJsonPiece(const std::string& text, bool afterChange) {
  gPrinted = true;
  afterChange ? ReportAfterChange(text) : Report(text);
}

bool JsonWasPrinted() { return gPrinted; }

void ReportJsonError(const std::string& command, const std::string& message, int status) {
  if (gPrinted) return;
  try {
    // Pairs that each start with a string make an object here, not an array.
    nlohmann::json j{{"error", message}, {"exit_status", status}};
    if (!command.empty()) j["command"] = command;
    ReportJson(j);
  } catch (const std::exception&) {
    // Standard output cannot take it; the message went to standard error.
  }
}

}  // namespace quorvane
