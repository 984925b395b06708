// The pack job: a whole file packed into one stream in a new file beside it.
//
// The format holds 1 to 65535 bytes per stream, and the stream itself may not
// exceed 65535 bytes; inputs outside that are refused with the reason, never
// cut down to what fits.
#include <string>

#include "compression_app.h"
#include "base/errors.h"
#include "file_job.h"
#include "codec/ucompressor.h"

namespace vokt {

void TCompressionApp::CompressFile(const std::string& FileName) {
  TCompressor codec;

  platform::TInputFile input;
  OpenInput(input, FileName);

  const std::string outputName = OutputNameFor(FileName, ".cmp");
  platform::TOutputFile output;
  OpenOutput(output, outputName);

  TJobBuffer plain;
  TJobBuffer packed;

  const std::int64_t length = input.Length();
  if (length == 0) {
    throw EVoktError("\"" + FileName +
                     "\" is empty: a packed stream holds 1 to 65535 bytes, nothing to pack");
  }
  if (length < 0 || static_cast<std::uint64_t>(length) > TCompressor::kMaxStreamSize) {
    throw EVoktError("\"" + FileName + "\" is " + std::to_string(length) +
                     " bytes long: a packed stream holds at most 65535 bytes");
  }
  const std::size_t size = static_cast<std::size_t>(length);
  if (ReadInput(input, FileName, plain, size) != size) {
    throw EVoktError("Unable to read file \"" + FileName + "\"");
  }

  const std::uint16_t packedCount = codec.Compress(
      plain.data(), packed.data(), static_cast<std::uint16_t>(size), packed.size());
  if (codec.Status() != TCodecStatus::Ok) {
    throw EVoktError("\"" + FileName +
                     "\" does not compress: its packed stream would be longer than 65535 bytes");
  }

  FinishFiles(input, output, outputName, packed, packedCount);

  WriteJobReport("Compressed file was save as: ", outputName, "Decompressed size: ", size,
                 "Compressed size: ", packedCount);
}

}  // namespace vokt
