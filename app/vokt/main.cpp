// Process entry: hands the command line, as UTF-8, to the program.
#include "compression_app.h"
#include "platform/platform.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return vokt::VoktMain(vokt::platform::Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return vokt::VoktMain(vokt::platform::Arguments(argc, argv)); }
#endif
