// The insert job (see insert_job.cpp for how it keeps the image whole) and
// its report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/insert_plan.h"
#include "quorvane/outcome.h"
#include "vokt/codec.hpp"

namespace quorvane {

struct InsertRequest {
  std::string image;  // a file: it is changed where it is
  std::uint64_t offset = 0;
  std::string input;                  // a file, or "-" for standard input
  std::optional<std::uint64_t> room;  // else the length of the stream there now
  std::optional<std::uint8_t> fill;   // the room after the new stream set to it
  std::string output;                 // -o NEWIMAGE; empty: in place
  std::string patch_output;           // --patch PATCH; empty: none
  unsigned wait_seconds = 10;         // for readers of the image to let go
  // greedy, smallest, or auto (greedy when it fits the room, else smallest)
  vokt::engine::InsertMode mode = vokt::engine::InsertMode::Greedy;
  bool dry_run = false;
  bool force = false;  // replace NEWIMAGE or PATCH; let --room run over another stream
};

struct InsertResult {
  vokt::PackMode mode = vokt::PackMode::Greedy;
  std::size_t unpacked = 0;  // bytes of IN
  std::size_t stream = 0;    // of its stream
  std::size_t needed = 0;    // of those that decoding reads
  std::size_t room = 0;
  // False: the stream is longer than the room, and nothing was written;
  // `smallest` is what --smallest would give a greedy stream, and
  // `smallest_fits` whether that fits.
  bool fits = true;
  std::size_t over = 0;
  std::optional<std::size_t> smallest;
  bool smallest_fits = false;
  std::size_t stream_bytes = 0;  // of the stream written (its last byte may be left out)
  std::size_t span = 0;          // bytes of the image the change covers
  std::size_t after = 0;         // bytes of the room after the stream
  bool patch_written = false;
};

// Runs the insert. UsageError for a request that makes no sense or a file
// plan that is refused; JobError when the change cannot be made (the
// message says what the image holds then). A stream that does not fit is a
// result, not an error: the report says it, with exit status 1.
InsertResult Insert(const InsertRequest& request, Notes& notes);

Outcome InsertReport(const InsertRequest& request, const InsertResult& result);

}  // namespace quorvane
