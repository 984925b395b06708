// The vokt application: one run reads the command line, does one job (unpack
// a stream at an offset, pack a whole file, or show the help) and ends.
#pragma once

#include <cstdint>
#include <string>

#include "base/application.h"

namespace vokt {

class TCompressionApp : public TCustomApplication {
 public:
  explicit TCompressionApp(TComponent* AOwner);
  ~TCompressionApp() override;

  virtual void PrintHelp();

  // Unpacks the stream at Offset of FileName into FileName with the offset
  // inserted before its extension (game.bin, DFC4 -> game.DFC4.bin).
  void DecompressFile(const std::string& FileName, std::uint32_t Offset);
  // Packs the whole of FileName into FileName with ".cmp" inserted before its
  // extension (game.bin -> game.cmp.bin).
  void CompressFile(const std::string& FileName);

 protected:
  void RunCommand() override;
};

// The whole program: builds the application, runs it once and returns the
// process exit status (0 after a job or the help, 1 after a refusal or an
// error report).
int VoktMain(std::vector<std::string> Args);

}  // namespace vokt
