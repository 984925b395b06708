// The PO script reader (engine/text/script.h) on any bytes: a catalogue
// comes back from translation tools and from hand edits. The checks are
// those of script_check.h.
#include "script_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return CheckScriptReader(true, std::string_view(reinterpret_cast<const char*>(data), size));
}
