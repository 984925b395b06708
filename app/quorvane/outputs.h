// Writing quorvane's outputs: a file through the no-loss layer (written
// whole or not at all), or standard output for "-"; no existing file is
// replaced without -f.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {

// Makes the bytes the whole content of the output: a file, through the
// no-loss layer, or standard output for "-". JobError when the file exists
// and force is off, or when it cannot be written (the old file, if any,
// stays as it was).
void WriteOutput(const std::string& name, const std::uint8_t* data, std::size_t count, bool force);
// JobError unless the output may be written (checked before a job's work, so
// that a refusal comes before the effort).
void CheckOutputAllowed(const std::string& name, bool force);

// The folders a run makes on the way to its outputs. Unless Keep() is
// called, they are removed again when this goes (each only when empty, the
// deepest first): a run that fails before its first output takes its name
// leaves no folder it made behind, and never one it did not make.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  // Makes the folder and the folders above it when missing. JobError naming
  // the folder when it cannot be made.
  void Make(const std::string& folder);
  // Makes the folder that will hold the file `path`, as Make.
  void MakeFor(const std::string& path);
  // The run has written into them: they stay.
  void Keep() { made_.clear(); }

 private:
  std::vector<std::filesystem::path> made_;
};

}  // namespace quorvane
