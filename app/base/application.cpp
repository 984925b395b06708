/*
 * Repeats a command until termination is requested, turning whatever it throws into an exit code
 * and a report. Run catches each exception and passes it to HandleException, which calls
 * OnException if assigned, otherwise ShowException. ErrorReportText rethrows the exception to
 * learn its type.
 */
#include "base/application.h"

#include <new>

#include "base/errors.h"
#include "platform/platform.h"
#include "text/hex_text.h"

namespace vokt {

namespace {
constexpr std::size_t kReportLimit = 255;

// Backs off from a cut in the middle of a UTF-8 sequence, so the report never
// ends in half a character.
void CutAtCharacter(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // text[end] is the first byte dropped: with a three-byte character at 254 to 256 and limit 255,
  // end steps back to 254.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

std::string Hex8(std::uint32_t v) { return HexDigits(v, 8); }
}  // namespace

TCustomApplication::TCustomApplication(TComponent* AOwner) : TComponent(AOwner) {}

std::string TCustomApplication::ParamStr(int I) const {
  if (I < 1 || I > static_cast<int>(FArgs.size())) return {};
  return FArgs[static_cast<std::size_t>(I - 1)];
}

void TCustomApplication::Run() {
  do {
    try {
      RunCommand();
    } catch (...) {
      HandleException(std::current_exception());
    }
  } while (!FTerminated);
}

void TCustomApplication::HandleException(std::exception_ptr E) {
  // Set before the handler runs, so OnException can still choose another exit code.
  ExitCode = 1;
  if (OnException) {
    OnException(*this, E);
  } else {
    ShowException(E);
  }
  if (StopOnException) Terminate();
}

void TCustomApplication::ShowException(std::exception_ptr E) {
  std::string line = ErrorReportText(E);
  line += "\r\n";
  // Nothing is left to tell the user if the console itself fails.
  (void)platform::WriteStdout(line);
}

std::string ErrorReportText(std::exception_ptr E) {
  std::uint32_t where = 0;
  std::string message;
  try {
    // EVoktError must be caught before std::exception, its base, or its location would be lost.
    std::rethrow_exception(E);
  } catch (const EVoktError& e) {
    where = e.Location();
    message = e.what();
  } catch (const std::bad_alloc&) {
    where = LocationCode("heap", 0);
    message = "Out of memory";
  } catch (const std::exception& e) {
    where = LocationCode("runtime", 0);
    message = e.what();
  } catch (...) {
    where = LocationCode("unknown", 0);
    message = "Unknown error";
  }
  std::string text = "exception at " + Hex8(where) + ":\n" + message;
  if (text.empty() || text.back() != '.') text += '.';
  // Cutting comes last, so an overlong report may lose its full stop.
  CutAtCharacter(text, kReportLimit);
  return text;
}

}  // namespace vokt
