// The file plan: identities through the platform layer, the aliasing check,
// and the sweep of temporaries a killed run left beside its outputs.
#include "quorvane/file_plan.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "platform/folders.h"
#include "platform/platform.h"
#include "quorvane/command.h"
#include "quorvane/errors.h"
#include "quorvane/outputs.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {
fs::path AsPath(const std::string& utf8) { return vokt::platform::PathFromUtf8(utf8); }

std::string AsText(const fs::path& p) { return vokt::platform::Utf8FromPath(p); }

bool IsStream(const std::string& path) { return path.empty() || path == "-"; }

// The path a dangling link leads to, followed a few steps; the path itself
// when it is no link.
fs::path ThroughDanglingLinks(fs::path p) {
  // The limit of eight steps ends a loop of links. A relative target counts from the link's own
  // folder: "out/a" leading to "b" gives "out/b", which is the file a write through the link would
  // make.
  for (int step = 0; step < 8 && vokt::platform::IsLink(AsText(p)); ++step) {
    std::error_code e;
    const fs::path to = fs::read_symlink(p, e);
    if (e) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}
}  // namespace

bool PlannedIdentity::SameAs(const PlannedIdentity& other) const {
  // An identity whose entry is known has no folder or rest filled in, so those are compared only
  // when neither path exists yet.
  if (entry.known || other.entry.known) return entry.SameAs(other.entry);
  return folder.SameAs(other.folder) && rest == other.rest;
}

PlannedIdentity IdentityForPlan(const std::string& path) {
  PlannedIdentity id;
  id.entry = vokt::platform::IdentityOfEntry(path);
  if (id.entry.known) return id;
  std::error_code e;
  fs::path p = ThroughDanglingLinks(AsPath(path));
  const fs::path absolute = fs::absolute(p, e);
  // Normalised only after the links are followed and the path is absolute, so that "x/../new" and
  // "new" end in the same rest. If no absolute path can be had, the path is used as it stands.
  p = (e ? p : absolute).lexically_normal();
  // Climb to the nearest folder that exists; the names below it are what
  // the run will make there.
  fs::path rest;
  // Each round adds a name to the front of rest before climbing. For "/srv/new/out.bin" with only
  // "/srv" there, rest grows from "out.bin" to "new/out.bin" and folder is that of "/srv". At the
  // root the parent is the path itself, which ends the loop.
  while (true) {
    const fs::path parent = p.parent_path();
    rest = rest.empty() ? p.filename() : p.filename() / rest;
    if (parent.empty() || parent == p) break;
    p = parent;
    id.folder = vokt::platform::IdentityOfEntry(AsText(p));
    if (id.folder.known) break;
  }
  id.rest = AsText(rest);
  return id;
}

// The identity is taken at this call and kept, so Check compares the files as they stood when the
// plan was made.
void FilePlan::Reads(const std::string& path, std::string role) {
  if (!IsStream(path)) reads_.push_back({path, std::move(role), IdentityForPlan(path)});
}

void FilePlan::Writes(const std::string& path, std::string role) {
  if (!IsStream(path)) writes_.push_back({path, std::move(role), IdentityForPlan(path)});
}

void FilePlan::WritesInto(const std::string& folder, std::string role) {
  if (!IsStream(folder)) folders_.push_back({folder, std::move(role), IdentityForPlan(folder)});
}

void FilePlan::Check() const {
  // Throws and so does not return: the first clash found is the one reported.
  auto refuse = [](const Path& output, const Path& other, const char* why) {
    throw UsageError(output.role + " \"" + output.path + "\" is " + other.role + " \"" +
                     other.path + "\" (one file): " + why + ", even with -f; give another name");
  };
  for (std::size_t i = 0; i < writes_.size(); ++i) {
    const Path& w = writes_[i];
    for (const Path& r : reads_) {
      if (w.id.SameAs(r.id)) refuse(w, r, "a run never writes a file it reads");
    }
    for (const Path& f : folders_) {
      if (w.id.SameAs(f.id)) refuse(w, f, "a run never replaces a folder it writes into");
    }
    // Looking only at earlier outputs meets each pair once and keeps an output from being compared
    // with itself.
    for (std::size_t k = 0; k < i; ++k) {
      if (w.id.SameAs(writes_[k].id)) refuse(w, writes_[k], "a run never writes one file twice");
    }
  }
  // Folders are not compared with each other, so two roles may share one folder.
  for (const Path& f : folders_) {
    for (const Path& r : reads_) {
      if (f.id.SameAs(r.id)) refuse(f, r, "a folder the run writes into is never one it reads");
    }
  }
}

void FilePlan::RemoveStaleTemporaries(Notes& notes) const {
  std::set<fs::path> swept;
  auto sweep = [&](const fs::path& folder) {
    // Folders are told apart by spelling here, which spares a second sweep when several outputs
    // sit side by side.
    if (!swept.insert(folder).second) return;
    std::error_code e;
    // A bare file name has an empty parent, which means the current folder. A folder that cannot
    // be opened, such as one not made yet, sets e and is passed over without a warning.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, e);
    for (; !e && it != fs::directory_iterator(); it.increment(e)) {
      const std::string name = AsText(it->path().filename());
      // ".NAME.vokt-TAG": the name every output is first written under.
      if (name.size() < 8 || name[0] != '.' || name.find(".vokt-", 1) == std::string::npos)
        continue;
      std::error_code kind;
      // is_regular_file looks through a link to its target, so links are ruled out by a separate
      // test.
      if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
      const std::string path = AsText(it->path());
      if (vokt::platform::RemoveUnheldTemporary(path) == vokt::platform::TemporarySweep::Stuck) {
        // Held by no run, yet not removable: name it.
        notes.push_back(
            "warning: \"" + path +
            "\" looks like the temporary of an earlier run that stopped; it could not be "
            "removed");
      }
    }
  };
  for (const Path& w : writes_) sweep(AsPath(w.path).parent_path());
  for (const Path& f : folders_) sweep(AsPath(f.path));
}

void PlanOneOutput(const std::vector<NamedPath>& inputs, const NamedPath& output, bool force,
                   Notes& notes) {
  CheckOutputAllowed(output.path, force);
  FilePlan plan;
  for (const NamedPath& in : inputs) plan.Reads(in.path, in.role);
  plan.Writes(output.path, output.role);
  // Check comes before the sweep, so a run refused for a clash has removed nothing.
  plan.Check();
  plan.RemoveStaleTemporaries(notes);
}

}  // namespace quorvane
