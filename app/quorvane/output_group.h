// The outputs of one run, committed as a group: each is written and synced
// under a temporary name beside its target first, and only when every one of
// them is ready do they take their names, one after another in the order
// they were added (the order each command documents). A failure before the
// first rename leaves every file as it was; a run that is killed leaves each
// file exactly old or exactly new, and the temporaries for the next run's
// file plan to sweep. Folders made for the outputs are removed again when
// the group goes before its first rename.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/outputs.h"

namespace vokt::platform {
class TOutputFile;
}

namespace quorvane {

class OutputGroup {
 public:
  OutputGroup();
  ~OutputGroup();
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;

  // Claims the name and writes the bytes under its temporary, making the
  // folder first when `makeFolder`; JobError naming the output when it
  // cannot (nothing has changed then). `replaceName`: a link at the name is
  // replaced, never written through (see TOutputFile::OpenReplacingName).
  void Add(const std::string& path, const std::uint8_t* data, std::size_t count,
           bool makeFolder = true, bool replaceName = false);

  // Syncs every output, then renames each in order; `afterEach(i)` runs once
  // output i has its name, and may throw to stop the rest. JobError when an
  // output cannot be stored: it names the outputs already renamed, if any.
  void Commit(const std::function<void(std::size_t)>& afterEach = {});

 private:
  struct Pending;
  // Declared first so that it goes last, once the temporaries are gone.
  MadeFolders folders_;
  std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace quorvane
