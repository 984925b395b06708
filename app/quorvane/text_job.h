// The text jobs: `text dump`, the strings of a block (a packed stream, or
// plain bytes with --raw) written as a script a translator edits, and
// `text encode`, a script made into a block again. The work itself is the
// text layer's (text/, no files); these jobs read the inputs through the
// file plan, run it and describe what was done. Every refusal of a table
// or script names the file, line and column it comes from (all problems
// but the last as notes), and a refused job writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/outcome.h"
#include "text/block.h"

namespace quorvane {

// Tables and scripts are text files a person edits: far below this.
inline constexpr std::size_t kMostTextBytes = std::size_t{256} << 20;

struct TextDumpRequest {
  std::string image;  // a file, or "-" for standard input
  std::uint64_t offset = 0;
  std::string table;
  std::optional<vokt::text::PointerTable> pointers;
  std::string pointers_text;         // as given, for the script's header
  std::optional<std::uint64_t> raw;  // plain bytes of this length, not a stream
  std::string raw_text;              // as given, for the script's header
  std::string format;                // "txt" or "po"
  std::string output;                // "-" for standard output
  bool force = false;
};

struct TextDumpResult {
  std::size_t strings = 0;
  std::size_t block_size = 0;   // the bytes the strings were decoded from
  std::size_t script_size = 0;  // the bytes of the script written
};

// Writes the script. JobError when an input cannot be read, the table is
// refused, the image holds no clean stream (or, with --raw, fewer bytes)
// at the offset, the block does not decode, or the output cannot be
// written; UsageError when the output is one of the inputs.
TextDumpResult TextDump(const TextDumpRequest& request, Notes& notes);
Outcome TextDumpReport(const TextDumpRequest& request, const TextDumpResult& result);

struct TextEncodeRequest {
  std::string script;  // a file, or "-" for standard input
  std::string table;
  std::optional<vokt::text::PointerTable> pointers;
  std::string format;      // "txt" or "po"
  std::string into_image;  // empty: no --into
  std::uint64_t into_offset = 0;
  std::size_t max_line = 0;  // characters a line may show; 0: lines are not measured
  std::string output;        // "-" for standard output
  bool force = false;
};

struct TextEncodeResult {
  std::size_t strings = 0;
  std::size_t script_size = 0;  // the bytes of the script read
  std::size_t block_size = 0;   // the bytes of the block written
};

// Writes the block. JobError, and nothing written, for text the table
// cannot encode and, with max_line, for each line of a string (between
// line breaks) longer than that: every problem with its place in the
// script, all but the last as notes. JobError and UsageError as TextDump's,
// for the script in place of the image.
TextEncodeResult TextEncode(const TextEncodeRequest& request, Notes& notes);
Outcome TextEncodeReport(const TextEncodeRequest& request, const TextEncodeResult& result);

}  // namespace quorvane
