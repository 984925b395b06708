// The unpack job: the packed stream at an offset of a file, decoded into a
// new file beside it.
//
// The stream carries no length of its own, so the job hands the codec
// everything from the offset on (up to one buffer) and lets decoding find
// where it ends. Two things the bytes alone cannot show are refused rather
// than written: a stream that needs bytes past the end of the file, and bytes
// that decode for ever (almost always a wrong offset).
#include "compression_app.h"
#include "base/errors.h"
#include "file_job.h"
#include "text/hex_text.h"
#include "codec/ucompressor.h"

namespace vokt {

namespace {
void CheckDecoded(const TCompressor& codec, const std::string& fileName, std::uint32_t offset) {
  std::string where = "\"";
  where += fileName;
  where += "\" at 0x";
  where += HexDigits(offset, 4);
  switch (codec.Status()) {
    case TCodecStatus::Ok:
      return;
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

  const std::uint16_t packedCount = codec.PackedSize(packed.data(), got);
  CheckDecoded(codec, FileName, Offset);
  const std::uint16_t unpackedCount =
      codec.Decompress(packed.data(), got, unpacked.data(), unpacked.size());
  CheckDecoded(codec, FileName, Offset);

  FinishFiles(input, output, outputName, unpacked, unpackedCount);

  WriteJobReport("Decompressed file was save as: ", outputName, "Compressed size: ", packedCount,
                 "Decompressed size: ", unpackedCount);
}

}  // namespace vokt
