// The unpack job: the packed stream at an offset of a file, decoded into a
// new file beside it.
//
// The stream carries no length of its own, so the job hands the codec
// everything from the offset on (up to one buffer) and lets decoding find
// where it ends; the one decode yields both the bytes and the stream's
// length. Two things the bytes alone cannot show are refused rather than
// written: a stream that needs bytes past the end of the file, and bytes that
// decode for ever (almost always a wrong offset).
#include <vokt/codec.hpp>

#include "base/errors.h"
#include "compression_app.h"
#include "file_job.h"
#include "text/hex_text.h"

namespace vokt {

namespace {
void CheckDecoded(const Result& decoding, const std::string& fileName, std::uint32_t offset) {
  if (decoding.ok()) return;
  std::string where = "\"";
  where += fileName;
  where += "\" at 0x";
  where += HexDigits(offset, 4);
  switch (decoding.status) {
    case Status::CutShort:
      throw EVoktError("Packed stream in " + where + " is cut short by the end of the file");
    case Status::Endless:
      throw EVoktError("No packed stream in " + where + ": decoding never reaches its end");
    default: throw EVoktError("Packed stream in " + where + " cannot be decoded");
  }
}
}  // namespace

void TCompressionApp::DecompressFile(const std::string& FileName, std::uint32_t Offset) {
  Codec codec;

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

  const Result decoding = codec.Unpack(packed.data(), got, unpacked.data(), unpacked.size());
  CheckDecoded(decoding, FileName, Offset);

  FinishFiles(input, output, outputName, unpacked, decoding.written);

  WriteJobReport("Decompressed file was save as: ", outputName,
                 "Compressed size: ", decoding.consumed, "Decompressed size: ", decoding.written);
}

}  // namespace vokt
