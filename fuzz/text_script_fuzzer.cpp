// The txt script reader (engine/text/script.h) on any bytes: a script is
// edited by hand. The checks are those of script_check.h.
#include "script_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return CheckScriptReader(false, std::string_view(reinterpret_cast<const char*>(data), size));
}
