// vokt: unpack a Quorvane packed stream found at an offset of a file, or pack
// a whole file into one.
//
//   vokt FILE HEXOFFSET   unpack the stream at HEXOFFSET into FILE.<offset>.ext
//   vokt FILE             pack FILE into FILE.cmp.ext
//   vokt                  help
//
// The argument count alone picks the job. Console text follows the original
// tool's byte for byte (CR LF line ends included), so scripts written against
// it keep working; the exit status is 0 after a finished job or the help and
// 1 after a refusal or an error report.
#include <memory>

#include "base/console.h"
#include "compression_app.h"
#include "platform/platform.h"
#include "text/hex_text.h"
#include "text/paths.h"

#ifndef VOKT_SITE_URL
#define VOKT_SITE_URL "https://vokt.invalid/"
#endif

namespace vokt {

TCompressionApp::TCompressionApp(TComponent* AOwner) : TCustomApplication(AOwner) {
  StopOnException = true;
}

TCompressionApp::~TCompressionApp() = default;

void TCompressionApp::RunCommand() {
  const std::string fileName = ParamStr(1);
  const std::string name = FileNamePart(fileName);

  // Not an error by itself: the dispatch goes on, and the job (if any) then
  // fails on its own terms.
  if (!platform::IsExistingFile(fileName)) {
    ConsoleWriteLine("File not found: \"" + name + "\"" + "\r\n");
    Terminate();
  }

  if (ParamCount() == 2) {
    // Offsets are positions: the 32-bit pattern is taken as unsigned, so
    // offsets past 2 GiB of a disc image work and none is "negative".
    const auto offset = static_cast<std::uint32_t>(HexTextToInt(ParamStr(2)));
    const std::int64_t size = platform::FileSizeByName(fileName);
    if (size <= static_cast<std::int64_t>(offset)) {
      ConsoleWriteLine("Specified offset is greater than size of packed data!\r\n");
      ExitCode = 1;
      Terminate();
      return;
    }
    ConsoleWriteLine("Decompressing \"" + name + "\" from 0x" + HexDigits(offset, 4) + "...");
    DecompressFile(fileName, offset);
  } else if (ParamCount() == 1) {
    ConsoleWriteLine("Compressing \"" + name + "\"...");
    CompressFile(fileName);
  } else {
    PrintHelp();
  }
  Terminate();
}

void TCompressionApp::PrintHelp() {
  static const char* const kHelp[] = {
      "",
      "-----------------------------",
      "Compression type: LZ77-Like",
      "Decompressor | Compressor: Ostrevik",
      "Coding: Ostrevik",
      "FindMatches help: Varoth [Glenvask]",
      "Our site: " VOKT_SITE_URL,
      "Info: This console tool allows you to compress and decompress\r\n"
      "      data, compressed by the Quorvane compression algo.\r\n",
      "USAGE FOR DECOMPRESSION:\r\n"
      "vokt.exe [Filename] [HexOffset]\r\n"
      "EXAMPLE:\r\n"
      "vokt.exe \"Marrowfen (U) [!].bin\" DFC4\r\n",
      "USAGE FOR COMPRESSION:\r\n"
      "vokt.exe [InFilename]\r\n"
      "EXAMPLE:\r\n"
      "vokt.exe DFC4.bin\r\n"
      "-----------------------------\r\n",
  };
  for (const char* line : kHelp) ConsoleWriteLine(line);
}

int VoktMain(std::vector<std::string> Args) {
  platform::InitProcess();
  auto app = std::make_unique<TCompressionApp>(nullptr);
  app->SetArguments(std::move(Args));
  app->SetTitle("Quorvane Compression Tool");
  app->Run();
  const int status = app->ExitCode;
  app.reset();
  return status;
}

}  // namespace vokt
