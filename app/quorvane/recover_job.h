// The recover job: puts back what an interrupted insert changed in an image,
// and nothing else. An insert that dies between its write and its check
// leaves its undo record beside the image (see insert_steps.h); this is the
// step that puts the old bytes back, on its own. Without a record there is
// nothing to do, which is no error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "quorvane/outcome.h"

namespace quorvane {

struct RecoverRequest {
  std::string image;           // a file (standard input cannot be put right)
  unsigned wait_seconds = 10;  // for readers of the image to let go of it
};

struct RecoverResult {
  std::optional<std::string> undo_record;  // the record found and removed, if any
  std::size_t put_back = 0;  // bytes put back (0: the image held the old bytes already)
  std::string note;          // what was done besides, for standard error
};

// UsageError for "-"; JobError when the image cannot be opened for the change
// or the record cannot be trusted (it is then left where it is).
RecoverResult Recover(const RecoverRequest& request, Notes& notes);
Outcome RecoverReport(const RecoverRequest& request, const RecoverResult& result);

}  // namespace quorvane
