/*
 * Appends CR LF to a copy of the text, and turns a failed write into an EVoktError.
 */
#include "base/console.h"

#include "base/errors.h"
#include "platform/platform.h"

namespace vokt {

void ConsoleWriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  if (!platform::WriteStdout(line)) throw EVoktError("Unable to write to standard output");
}

}  // namespace vokt
