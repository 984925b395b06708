// The unpack job: the packed stream at an offset of a file, decoded into a
// new file beside it.
//
// The stream carries no length of its own, so the job hands the codec
// everything from the offset on (up to one buffer) and lets decoding find
// where it ends; the one decode yields both the bytes and the stream's
// length. Two things the bytes alone cannot show are refused rather than
// written: a stream that needs bytes past the end of the file, and bytes that
// decode for ever (almost always a wrong offset).
//
// The job runs the format's own codec object, as the original tool did: the
// compressed size it reports is the format's count (literal bytes taken plus
// bit-stream bytes fetched, modulo 65536), which on a malformed stream can
// differ from the stream's reach that the library front reports.
#include "base/errors.h"
#include "compression_app.h"
#include "file_job.h"
#include "codec/ucompressor.h"
#include "text/hex_text.h"

namespace vokt {

namespace {
void CheckDecoded(TCodecStatus decoding, const std::string& fileName, std::uint32_t offset) {
  if (decoding == TCodecStatus::Ok) return;
  std::string where = "\"";
  where += fileName;
  where += "\" at 0x";
  where += HexDigits(offset, 4);
  switch (decoding) {
    case TCodecStatus::CutShort:
      throw EVoktError("Packed stream in " + where + " is cut short by the end of the file");
    case TCodecStatus::Endless:
      throw EVoktError("No packed stream in " + where + ": decoding never reaches its end");
    default:
      throw EVoktError("Packed stream in " + where + " cannot be decoded");
  }
}
}  // namespace

void TCompressionApp::DecompressFile(const std::string& FileName, std::uint32_t Offset) {
  TCompressor codec;

  platform::TInputFile input;
  OpenInput(input, FileName);
  (void)input.SetPosition(Offset);  // an offset past the end reads nothing

  std::string tag = ".";
  tag += HexDigits(Offset, 4);
  const std::string outputName = OutputNameFor(FileName, tag);
  platform::TOutputFile output;
  OpenOutput(output, outputName);

  TJobBuffer packed;
  TJobBuffer unpacked;

  const std::int64_t length = input.Length();
  const std::size_t wanted =
      length > static_cast<std::int64_t>(Offset) ? static_cast<std::size_t>(length - Offset) : 0;
  const std::size_t got = ReadInput(input, FileName, packed, wanted);

  const std::uint16_t written =
      codec.Decompress(packed.data(), got, unpacked.data(), unpacked.size());
  CheckDecoded(codec.Status(), FileName, Offset);

  FinishFiles(input, output, outputName, unpacked, written);

  WriteJobReport("Decompressed file was save as: ", outputName,
                 "Compressed size: ", codec.Consumed(), "Decompressed size: ", written);
}

}  // namespace vokt
