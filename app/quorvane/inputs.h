// Reading quorvane's inputs: a file, or standard input for "-", whole or
// from an offset; images opened to be changed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorvane/stream_bytes.h"

namespace vokt::platform {
class TInputFile;
class TImageFile;
}  // namespace vokt::platform

namespace quorvane {

// Opens an input file, held shared with other readers (a writer that holds
// it is waited for, up to ten seconds), or throws the JobError that says what
// to check.
void OpenInputFile(vokt::platform::TInputFile& file, const std::string& name);
// Opens an image to change it in place, held exclusively: readers that hold
// it are waited for up to `waitSeconds`. Throws the JobError that says what
// to check, naming the program that holds the image where the system tells.
void OpenImageForChange(vokt::platform::TImageFile& file, const std::string& name,
                        unsigned waitSeconds);
// How long insert and recover wait for readers by default (--wait).
inline constexpr unsigned kDefaultWaitSeconds = 10;

// The whole input: a file, or standard input for "-". JobError when it
// cannot be read or has more than `most` bytes.
Bytes ReadInput(const std::string& name, std::size_t most);

// The bytes of an input to pack: 1 to 65535 of them, or JobError saying why
// not.
Bytes ReadPlainInput(const std::string& name);

// Up to `most` bytes of an image from `offset` on, and the image's length.
// JobError when the image cannot be read or the offset is at or past its end.
struct ImageBytes {
  Bytes bytes;
  std::uint64_t image_length = 0;
};
ImageBytes ReadImageAt(const std::string& image, std::uint64_t offset, std::size_t most);

}  // namespace quorvane
