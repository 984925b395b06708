// What the pack and unpack jobs share: naming the output beside the input,
// opening both files, the job buffers, moving bytes in and out, and the
// three-line report. Every failure here raises the error the report shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vokt {

// Each job takes two buffers of this size, cleared.
inline constexpr std::size_t kJobBufferSize = 4u * 1024u * 1024u;

// A cleared job buffer. It comes from calloc, which hands out large blocks as
// fresh zero pages: the pages the job never touches cost nothing, where
// filling 8 MiB with zeros would cost more than the whole job.
class TJobBuffer {
 public:
  TJobBuffer();  // raises "Out of memory"
  ~TJobBuffer();
  TJobBuffer(const TJobBuffer&) = delete;
  TJobBuffer& operator=(const TJobBuffer&) = delete;

  std::uint8_t* data() const { return FData; }
  static constexpr std::size_t size() { return kJobBufferSize; }

 private:
  std::uint8_t* FData;
};

// The input name with `tag` + its extension put in place of its extension:
// ("game.bin", ".DFC4") -> "game.DFC4.bin", ("game", ".cmp") -> "game.cmp".
std::string OutputNameFor(const std::string& inputName, const std::string& tag);

void OpenInput(platform::TInputFile& file, const std::string& name);
void OpenOutput(platform::TOutputFile& file, const std::string& name);

// Reads up to `count` bytes at the file's position; returns how many.
std::size_t ReadInput(platform::TInputFile& file, const std::string& name, TJobBuffer& buffer,
                      std::size_t count);
// The end of a job: the first `count` bytes become the output file's whole
// contents, the input is let go, and the output is put in place under its
// name, complete, before anything is reported.
void FinishFiles(platform::TInputFile& input, platform::TOutputFile& output,
                 const std::string& outputName, const TJobBuffer& buffer, std::size_t count);

// "<savedAs>\"<name part of outputName>\";", then "<firstLabel><first> bytes;"
// and "<secondLabel><second> bytes.".
void WriteJobReport(const char* savedAs, const std::string& outputName, const char* firstLabel,
                    std::uint64_t first, const char* secondLabel, std::uint64_t second);

}  // namespace vokt
