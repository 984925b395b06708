// Writing quorvane's outputs: no overwriting without -f, the no-loss layer
// for files, standard output for "-" (see outputs.h).
#include "quorvane/outputs.h"

#include "platform/folders.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/errors.h"
#include "quorvane/names.h"
#include "text/paths.h"

namespace quorvane {

void CheckOutputAllowed(const std::string& name, bool force) {
  if (name == "-") {
    if (vokt::platform::StdoutIsTerminal()) {
      throw JobError("standard output is a terminal: give -o FILE, or redirect it");
    }
    return;
  }
  if (!force && vokt::platform::IsExistingFile(name)) {
    throw JobError(OutputName(name) + " already exists: add -f to overwrite it");
  }
}

void WriteOutput(const std::string& name, const std::uint8_t* data, std::size_t count, bool force) {
  CheckOutputAllowed(name, force);
  if (name == "-") {
    if (!vokt::platform::WriteStdoutBytes(
            std::string_view(reinterpret_cast<const char*>(data), count))) {
      throw JobError("cannot write to standard output");
    }
    return;
  }
  vokt::platform::TOutputFile file;
  if (!file.Open(name)) {
    throw JobError("cannot write " + OutputName(name) +
                   ": check the folder exists and may be written, and the file is not read-only "
                   "or held by another program");
  }
  if (!file.Write(data, count) || !file.Commit()) {
    throw JobError("cannot write " + OutputName(name) +
                   " (disk full or a file-size limit?); nothing was changed");
  }
}

MadeFolders::~MadeFolders() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    std::error_code e;
    std::filesystem::remove(*it, e);  // an empty folder only; a file in it keeps it
  }
}

void MadeFolders::Make(const std::string& folder) {
  const std::string failed = vokt::platform::MakeFolders(folder, &made_);
  if (!failed.empty()) throw JobError("cannot make the folder \"" + folder + "\": " + failed);
}

void MadeFolders::MakeFor(const std::string& path) {
  std::string folder = vokt::FolderPart(path);
  // The root, a drive ("C:") or no folder at all: nothing to make.
  if (folder.size() <= 1 || folder.back() == ':') return;
  folder.pop_back();
  Make(folder);
}

}  // namespace quorvane
