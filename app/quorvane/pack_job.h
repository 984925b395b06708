// The pack job: one stream per input, each into its own output. Inputs are
// packed by a small pool of threads, each with its own Codec (a Codec serves
// one thread at a time and keeps its working memory between inputs). A
// failing input is recorded and the others go on; the result lists every
// input in the order given, whatever order the threads finish in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quorvane/outcome.h"
#include "vokt/codec.hpp"

namespace quorvane {

struct PackRequest {
  std::vector<std::string> inputs;  // files, or "-" (once) for standard input
  std::string output;  // for a single input; empty: "script.bin" gives "script.cmp.bin"
  vokt::PackMode mode = vokt::PackMode::Greedy;
  unsigned threads = 1;  // inputs packed at once
  bool force = false;    // overwrite existing outputs
};

struct PackedInput {
  std::string input;
  std::string output;
  std::size_t unpacked = 0;
  std::size_t packed = 0;  // the stream's length, as written
  std::size_t read = 0;    // of those, the bytes decoding reads (ReadLength)
  std::string error;       // empty when it worked
};

struct PackResult {
  std::vector<PackedInput> items;  // one an input, in the request's order
  std::size_t Failed() const;
};

// The outputs each input goes to. UsageError, before any work, for -o with
// several inputs, standard input named twice, two inputs packed to one
// output, one file named as two inputs, or an output that is an input.
std::vector<std::string> PackOutputs(const PackRequest& request);

// Packs every input (see PackOutputs for what is refused first). An input
// that cannot be read, is empty or too long, or whose output may not or
// cannot be written is recorded as failed; the others are written. Notes:
// the warnings of the sweep of stale temporaries.
PackResult PackInputs(const PackRequest& request, Notes& notes);

// The report: a line an input packed and, for several inputs, a summary;
// a note an input that failed; exit status 1 when any did.
Outcome PackReport(const PackRequest& request, const PackResult& result);

}  // namespace quorvane
