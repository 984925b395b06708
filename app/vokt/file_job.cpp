/*
 * Does the file handling around a pack or an unpack: derives the output name, opens both files,
 * reads into a zeroed buffer, then writes and commits the result. Failed platform calls turn into
 * exceptions here, so the jobs check no status of their own for them. FinishFiles has to follow
 * the codec and come before WriteJobReport, which tells of a file already in place.
 */
#include "file_job.h"

#include <cstdlib>

#include "base/console.h"
#include "base/errors.h"
#include "text/paths.h"

namespace vokt {

std::string OutputNameFor(const std::string& inputName, const std::string& tag) {
  return ReplaceExtension(inputName, tag + FileExtension(inputName));
}

void OpenInput(platform::TInputFile& file, const std::string& name) {
  if (!file.Open(name)) throw FileOpenError(name);
}

void OpenOutput(platform::TOutputFile& file, const std::string& name) {
  if (!file.Open(name)) throw FileOpenError(name);
}

TJobBuffer::TJobBuffer() : FData(static_cast<std::uint8_t*>(std::calloc(kJobBufferSize, 1))) {
  if (FData == nullptr) throw OutOfMemoryError();
}

TJobBuffer::~TJobBuffer() { std::free(FData); }

std::size_t ReadInput(platform::TInputFile& file, const std::string& name, TJobBuffer& buffer,
                      std::size_t count) {
  // A larger request is cut to the buffer's 4194304 bytes, so the caller has to use the returned
  // count, which may be smaller still.
  if (count > buffer.size()) count = buffer.size();
  const std::int64_t got = file.Read(buffer.data(), count);
  if (got < 0) throw EVoktError("Unable to read file \"" + name + "\"");
  return static_cast<std::size_t>(got);
}

void FinishFiles(platform::TInputFile& input, platform::TOutputFile& output,
                 const std::string& outputName, const TJobBuffer& buffer, std::size_t count) {
  if (!output.Write(buffer.data(), count)) {
    throw EVoktError("Unable to write file \"" + outputName + "\"");
  }
  // A failed write throws above, before the output is committed.
  input.Close();
  if (!output.Commit()) throw EVoktError("Unable to write file \"" + outputName + "\"");
}

void WriteJobReport(const char* savedAs, const std::string& outputName, const char* firstLabel,
                    std::uint64_t first, const char* secondLabel, std::uint64_t second) {
  ConsoleWriteLine(std::string(savedAs) + "\"" + FileNamePart(outputName) + "\";");
  ConsoleWriteLine(std::string(firstLabel) + std::to_string(first) + " bytes;");
  ConsoleWriteLine(std::string(secondLabel) + std::to_string(second) + " bytes.");
}

}  // namespace vokt
