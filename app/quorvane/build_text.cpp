// Encoding a build's scripts: the text layer (engine/text) does the work;
// this reads the files and words the problems as the build's.
#include "quorvane/build_text.h"

#include <algorithm>
#include <string_view>

#include "quorvane/command.h"
#include "quorvane/common.h"
#include "text/block.h"
#include "text/script.h"
#include "text/table.h"
#include "vokt/codec.hpp"

namespace quorvane {

namespace {
namespace vt = vokt::text;

// 256 MiB, the most ReadInput takes of a table or a script; a larger file comes back as a JobError
// and ends up as a problem of its stream.
constexpr std::size_t kMostTextBytes = std::size_t{256} << 20;

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

void AddProblems(std::size_t line, const std::string& file, const vt::TextError& e,
                 std::vector<Problem>& problems) {
  for (const vt::TextProblem& p : e.Problems()) {
    problems.push_back({line, Quote(file) +
                                  (p.where.line ? " line " + std::to_string(p.where.line) +
                                                      ", column " + std::to_string(p.where.column)
                                                : std::string()) +
                                  ": " + p.message});
  }
}

// The view borrows the memory of b, so b must outlive it and stay unchanged meanwhile.
std::string_view View(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// The size test comes first because the subtraction would wrap for a string shorter than the
// ending. The match is case-sensitive: "a.PO" is read as a plain text script.
bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Slot i of the result belongs to stream i of the manifest, and a stream that is skipped or fails
// keeps an empty slot. A failure never ends the loop, so one run gathers the problems of all
// streams.
std::vector<std::optional<Bytes>> EncodeScripts(const Manifest& manifest, const Bytes& base,
                                                std::vector<Problem>& problems) {
  std::vector<std::optional<Bytes>> blocks(manifest.streams.size());
  for (std::size_t i = 0; i < manifest.streams.size(); ++i) {
    const ManifestStream& s = manifest.streams[i];
    // The offset test also keeps the iterators into base below within its bounds.
    if (!s.text || s.text->table.empty() || s.input.empty() || s.offset >= base.size()) continue;
    const std::size_t before = problems.size();
    std::optional<vt::Table> table;
    std::vector<vt::ScriptString> script;
    try {
      const Bytes tbl = ReadInput(s.text->table, kMostTextBytes);
      table = vt::Table::Parse(View(tbl));
    } catch (const JobError& e) {
      problems.push_back({s.text->line, std::string("the table: ") + e.what()});
    } catch (const vt::TextError& e) {
      AddProblems(s.text->line, s.text->table, e, problems);
    }
    // The script is read even when the table failed, so that the faults of both files are reported
    // together.
    try {
      const Bytes text = ReadInput(s.input, kMostTextBytes);
      script =
          EndsWith(s.input, ".po") ? vt::ReadPoScript(View(text)) : vt::ReadTxtScript(View(text));
    } catch (const JobError& e) {
      problems.push_back({s.line, std::string("the script: ") + e.what()});
    } catch (const vt::TextError& e) {
      AddProblems(s.line, s.input, e, problems);
    }
    // Past this point neither read has failed, so the table is set and may be dereferenced.
    if (problems.size() != before) continue;

    // The block of the stream there now: the checks found it clean.
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(base.size(), s.offset + vokt::kMaxPackedSize));
    const Bytes at(base.begin() + static_cast<std::ptrdiff_t>(s.offset),
                   base.begin() + static_cast<std::ptrdiff_t>(end));
    Bytes old;
    try {
      old = DecodeAt(at, manifest.base, s.offset).plain;
    } catch (const JobError& e) {
      problems.push_back({s.line, e.what()});
      continue;
    }
    try {
      Bytes block = vt::EncodeBlock(*table, script, s.text->pointers, old);
      // Both ends are refused here, with the script's name, before the block can go on to be
      // packed.
      if (block.empty() || block.size() > vokt::kMaxUnpackedSize) {
        problems.push_back({s.line, "the script " + Quote(s.input) + " makes a block of " +
                                        std::to_string(block.size()) +
                                        " bytes: a packed stream holds 1 to 65535"});
        continue;
      }
      blocks[i] = std::move(block);
    } catch (const vt::TextError& e) {
      AddProblems(s.line, s.input, e, problems);
    }
  }
  return blocks;
}

}  // namespace quorvane
