// What quorvane's commands share: names as messages show them, offsets and
// sizes as users type them, reading inputs and writing outputs (with "-" for
// the standard streams and no overwriting without -f), and the stream found
// at an offset of an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/offset_text.h"
#include "vokt/codec.hpp"

namespace vokt::platform {
class TInputFile;
class TImageFile;
}  // namespace vokt::platform

namespace quorvane {

using Bytes = std::vector<std::uint8_t>;

// "\"game.bin\"", or "standard input" / "standard output" for "-".
std::string InputName(const std::string& name);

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
std::string OutputName(const std::string& name);

// Numbers as quorvane reads them: a position in a file and a byte value are
// hexadecimal, as vokt reads offsets ("DFC4", "$DFC4", also "0xDFC4"; blanks
// and a "+" in front allowed); a count or a size is decimal unless it has
// "0x" in front.
//
// An offset: 0 to FFFFFFFFFFFFFFFF. UsageError naming the text otherwise.
std::uint64_t ParseOffset(const std::string& text);
// A byte value (--fill): 0 to FF, read as an offset. UsageError naming the
// option otherwise.
std::uint8_t ParseByteValue(const std::string& text, const char* option);
// A count of bytes in decimal or with "0x" in hexadecimal. UsageError
// naming the option otherwise, or when it is below `least` or above `most`.
std::uint64_t ParseCount(const std::string& text, const char* option, std::uint64_t least,
                         std::uint64_t most);

// One line on standard error, "quorvane: " in front.
void Note(std::string_view line);
// Text for standard output, when no data goes there. JobError when it cannot
// be written.
void Report(std::string_view text);
// The same, once the job has changed the user's files: a report that cannot
// be written then is a warning on standard error, and the run still ends
// with status 0, because the exit status says what happened to the files,
// and they were changed as asked.
void ReportAfterChange(std::string_view text);
// The line that says a command changed or made the files it was asked to:
// as ReportAfterChange, and nothing at all under --quiet.
void ReportSuccess(std::string_view text);

// --quiet: no success lines, no progress. Set once, from the command line.
void SetQuiet(bool quiet);
bool Quiet();

// The whole input: a file, or standard input for "-". JobError when it
// cannot be read or has more than `most` bytes.
Bytes ReadInput(const std::string& name, std::size_t most);

// The bytes of an input to pack: 1 to 65535 of them, or JobError saying why
// not.
Bytes ReadPlainInput(const std::string& name);

// Makes the bytes the whole content of the output: a file, through the
// no-loss layer, or standard output for "-". JobError when the file exists
// and force is off, or when it cannot be written (the old file, if any,
// stays as it was).
void WriteOutput(const std::string& name, const std::uint8_t* data, std::size_t count, bool force);
// JobError unless the output may be written (checked before a job's work, so
// that a refusal comes before the effort).
void CheckOutputAllowed(const std::string& name, bool force);

// Up to `most` bytes of an image from `offset` on, and the image's length.
// JobError when the image cannot be read or the offset is at or past its end.
struct ImageBytes {
  Bytes bytes;
  std::uint64_t image_length = 0;
};
// A warning goes to standard error when an undo record stands beside the
// image (the image may hold the torn write of an interrupted insert).
ImageBytes ReadImageAt(const std::string& image, std::uint64_t offset, std::size_t most);

// The stream at the start of `at`, decoded; JobError, naming image and
// offset, unless it decodes cleanly: no bytes past what was read, an end,
// and exactly the unpacked size its header announces.
struct DecodedStream {
  Bytes plain;
  std::size_t consumed = 0;
};
DecodedStream DecodeAt(const Bytes& at, const std::string& image, std::uint64_t offset);

// The default output names, as vokt gives them: "game.bin" at DFC4 gives
// "game.DFC4.bin"; "script.bin" packed gives "script.cmp.bin".
std::string UnpackedName(const std::string& image, std::uint64_t offset);
std::string PackedName(const std::string& input);

// Packs with the mode; JobError naming the input on failure.
Bytes PackBytes(vokt::Codec& codec, const Bytes& plain, vokt::PackMode mode,
                const std::string& input);
// The bytes of a stream that decoding reads: its length, or one less when
// its last byte holds only the trailing bit no decoder reads.
std::size_t ReadLength(const Bytes& stream);

const char* ModeName(vokt::PackMode mode);

// Makes the folder that will hold the file `path`, and the folders above it,
// when missing. JobError naming the folder when it cannot be made.
void MakeFolderFor(const std::string& path);

}  // namespace quorvane
