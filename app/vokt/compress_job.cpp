// The pack job: a whole file packed into one stream in a new file beside it.
//
// The format holds 1 to 65535 bytes per stream, and the stream itself may not
// exceed 65535 bytes; inputs outside that are refused with the reason, never
// cut down to what fits.
#include <new>
#include <string>

#include <vokt/codec.hpp>

#include "base/errors.h"
#include "compression_app.h"
#include "file_job.h"

namespace vokt {

void TCompressionApp::CompressFile(const std::string& FileName) {
  Codec codec;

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
  if (length < 0 || static_cast<std::uint64_t>(length) > kMaxUnpackedSize) {
    throw EVoktError("\"" + FileName + "\" is " + std::to_string(length) +
                     " bytes long: a packed stream holds at most 65535 bytes");
  }
  const std::size_t size = static_cast<std::size_t>(length);
  if (ReadInput(input, FileName, plain, size) != size) {
    throw EVoktError("Unable to read file \"" + FileName + "\"");
  }

  const Result packing = codec.Pack(plain.data(), size, packed.data(), packed.size());
  // The report for memory the packer could not have is the runtime's own,
  // as for any other allocation of the job.
  if (packing.status == Status::OutOfMemory) throw std::bad_alloc();
  if (!packing.ok()) {
    throw EVoktError("\"" + FileName +
                     "\" does not compress: its packed stream would be longer than 65535 bytes");
  }

  FinishFiles(input, output, outputName, packed, packing.written);

  WriteJobReport("Compressed file was save as: ", outputName, "Decompressed size: ", size,
                 "Compressed size: ", packing.written);
}

}  // namespace vokt
