// The group commit of a run's outputs, on the platform's no-loss output file.
#include "quorvane/output_group.h"

#include "platform/platform.h"
#include "quorvane/command.h"
#include "quorvane/errors.h"
#include "quorvane/names.h"
#include "quorvane/outputs.h"

namespace quorvane {

struct OutputGroup::Pending {
  std::string path;
  vokt::platform::TOutputFile file;
};

OutputGroup::OutputGroup() = default;
// Defined here, where Pending is complete, because destroying the unique_ptrs needs its full type.
OutputGroup::~OutputGroup() = default;

void OutputGroup::Add(const std::string& path, const std::uint8_t* data, std::size_t count,
                      bool makeFolder, bool replaceName) {
  // The folder comes first because the temporary is created beside its target.
  if (makeFolder) folders_.MakeFor(path);
  auto p = std::make_unique<Pending>();
  p->path = path;
  const bool opened = replaceName ? p->file.OpenReplacingName(path) : p->file.Open(path);
  if (!opened) {
    throw JobError("cannot write " + OutputName(path) +
                   ": check the folder exists and may be written, and the file is not read-only "
                   "or held by another program; nothing was changed");
  }
  if (!p->file.Write(data, count)) {
    throw JobError("cannot write " + OutputName(path) +
                   " (disk full or a file-size limit?); nothing was changed");
  }
  // Only an output written in full joins the group; when a step above throws, p goes out of scope
  // and the earlier entries stay uncommitted.
  pending_.push_back(std::move(p));
}

void OutputGroup::Commit(const std::function<void(std::size_t)>& afterEach) {
  // Every output is flushed before any is renamed, so a disk that fills up is noticed while all
  // targets are still old.
  for (const auto& p : pending_) {
    if (!p->file.Flush()) {
      throw JobError("cannot write " + OutputName(p->path) + " (disk full?); nothing was changed");
    }
  }
  // Must come before the renames: from here on the folders may hold finished outputs and are no
  // longer removed with the group.
  folders_.Keep();
  std::string renamed;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (!pending_[i]->file.Commit()) {
      throw JobError("cannot store " + OutputName(pending_[i]->path) +
                     (renamed.empty() ? std::string("; nothing was changed")
                                      : "; only " + renamed + " changed"));
    }
    // The name is listed before afterEach runs. If the first of two outputs is stored and the
    // second fails, the message names the first as the only one changed.
    renamed += (renamed.empty() ? "" : ", ") + OutputName(pending_[i]->path);
    if (afterEach) afterEach(i);
  }
  pending_.clear();
}

}  // namespace quorvane
