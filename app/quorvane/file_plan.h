// The file plan of a run: every path the run names, with the part it plays
// (the manifest, the base image, an input, the output, the patch, the
// depfile, the cache, an extracted stream), known before any work is done.
//
// Paths are compared by the file they name, not by how they are spelled:
// through symbolic links, hard links, "." and "..", and, for a path that
// does not exist yet, by the folder it will be made in and its name there.
// A run never writes a file it also reads, nor one file twice; that holds
// whatever -f says, because -f allows replacing a file the user no longer
// needs, and an input of the same run is one the run still needs.
#pragma once

#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "quorvane/outcome.h"

namespace quorvane {

// Which file (or folder) a path will name when the run writes it.
struct PlannedIdentity {
  vokt::platform::TFileIdentity entry;   // what the path names now, if anything
  vokt::platform::TFileIdentity folder;  // else the nearest folder above it that exists
  std::string rest;                      // and the path's names below that folder

  bool SameAs(const PlannedIdentity& other) const;
};
PlannedIdentity IdentityForPlan(const std::string& path);

class FilePlan {
 public:
  // `role` says what the path is to the user, as "the base image" or "the
  // input of stream \"intro\""; messages show it with the path. "-" (the
  // standard streams) and empty paths are not files and are left out.
  void Reads(const std::string& path, std::string role);
  void Writes(const std::string& path, std::string role);
  // A folder the run writes files into (the cache, --extract's folder): no
  // output and no input may be the folder itself.
  void WritesInto(const std::string& folder, std::string role);

  // UsageError, naming both roles and both paths, when an output is one file
  // with an input, a folder the run writes into, or another output.
  void Check() const;

  // Removes what runs that are gone (killed, or stopped by a crash) left in
  // the folders of the outputs: temporaries no process holds. Each one that
  // cannot be removed is named in a warning added to `notes`, the job's, so
  // that it is shown as the job's other notes are.
  void RemoveStaleTemporaries(Notes& notes) const;

 private:
  struct Path {
    std::string path;
    std::string role;
    PlannedIdentity id;
  };
  std::vector<Path> reads_, writes_, folders_;
};

// A path and the part it plays, as FilePlan takes them.
struct NamedPath {
  std::string path;
  std::string role;
};

// The whole plan of a run that reads some inputs and writes one output,
// made before its work: the output may be written (CheckOutputAllowed, so
// an existing one only with `force`), it is none of the inputs (Check), and
// what runs that are gone left beside it is swept (RemoveStaleTemporaries,
// into `notes`). The commands of one output call this, not the steps.
void PlanOneOutput(const std::vector<NamedPath>& inputs, const NamedPath& output, bool force,
                   Notes& notes);

}  // namespace quorvane
