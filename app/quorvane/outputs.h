// Writing quorvane's outputs: a file through the no-loss layer (written
// whole or not at all), or standard output for "-"; no existing file is
// replaced without -f.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane {

// Makes the bytes the whole content of the output: a file, through the
// no-loss layer, or standard output for "-". JobError when the file exists
// and force is off, or when it cannot be written (the old file, if any,
// stays as it was).
void WriteOutput(const std::string& name, const std::uint8_t* data, std::size_t count, bool force);
// JobError unless the output may be written (checked before a job's work, so
// that a refusal comes before the effort).
void CheckOutputAllowed(const std::string& name, bool force);

// Makes the folder that will hold the file `path`, and the folders above it,
// when missing. JobError naming the folder when it cannot be made.
void MakeFolderFor(const std::string& path);

}  // namespace quorvane
