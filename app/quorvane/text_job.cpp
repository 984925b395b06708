// The text jobs and their reports (see text_job.h).
#include "quorvane/text_job.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "quorvane/errors.h"
#include "quorvane/file_plan.h"
#include "quorvane/inputs.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"
#include "quorvane/stream_bytes.h"
#include "text/decode.h"
#include "text/script.h"
#include "text/table.h"

namespace quorvane {

namespace {
namespace vt = vokt::text;

// The view points into `bytes` and copies nothing, so the vector must outlive it and keep its size
// while the view is in use.
std::string_view AsText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The problems of a table or script as the job's error: all but the last as
// notes, each "FILE:LINE:COLUMN: what".
[[noreturn]] void Refuse(const std::string& file, const vt::TextError& e, Notes& notes) {
  const auto& problems = e.Problems();
  auto line = [&](const vt::TextProblem& p) {
    return file + (p.where.line ? ":" : ": ") + vt::Describe(p);
  };
  // Written as `i + 1 < size` because `size - 1` would wrap to a huge number for an empty list.
  // The notes keep the problems' order and the error carries the last one.
  for (std::size_t i = 0; i + 1 < problems.size(); ++i) {
    notes.push_back("text: " + line(problems[i]));
  }
  // An error that lists no problems still has its own message, so that is used.
  throw JobError(problems.empty() ? file + ": " + e.what() : line(problems.back()));
}

// No return is needed after the catch, as Refuse always throws.
vt::Table ReadTable(const std::string& name, Notes& notes) {
  const Bytes bytes = ReadInput(name, kMostTextBytes);
  try {
    return vt::Table::Parse(AsText(bytes));
  } catch (const vt::TextError& e) {
    Refuse(name, e, notes);
  }
}

// Fits only words whose plural adds an s: 1 gives "1 byte", 0 gives "0 bytes".
std::string Plural(std::size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// "the block of 12 bytes unpacked from " or "the 12 bytes at ": what a
// dump read, before the offset.
std::string DumpedWhat(const TextDumpRequest& request, std::size_t size) {
  // Both forms end in a space so that the caller can put the offset right after them. The error
  // message and the report of a dump share them.
  return request.raw ? "the " + Plural(size, "byte") + " at "
                     : "the block of " + Plural(size, "byte") + " unpacked from ";
}
}  // namespace

TextDumpResult TextDump(const TextDumpRequest& request, Notes& notes) {
  // The output is planned together with the inputs before any of them is read, so a refusal here
  // comes before the work.
  PlanOneOutput({{request.image, "the image"}, {request.table, "the table"}},
                {request.output, "the script"}, request.force, notes);
  const vt::Table table = ReadTable(request.table, notes);

  Bytes block;
  if (request.raw) {
    const std::size_t length = static_cast<std::size_t>(*request.raw);
    ImageBytes at = ReadImageAt(request.image, request.offset, length);
    // A raw block must be there in full: --raw 100 with 60 bytes left in the image is an error,
    // not a shorter dump.
    if (at.bytes.size() < length) {
      throw JobError(InputName(request.image) + " has only " + std::to_string(at.bytes.size()) +
                     " bytes from " + OffsetText(request.offset) + " on, not the " +
                     request.raw_text + " of --raw");
    }
    block = std::move(at.bytes);
  } else {
    // A packed stream's length is not known before decoding, so as much as the longest stream
    // could take is asked for. Near the image's end fewer bytes may come back; that matters only
    // if the stream itself is cut, which DecodeAt reports.
    const ImageBytes at = ReadImageAt(request.image, request.offset, vokt::kMaxPackedSize);
    block = DecodeAt(at.bytes, request.image, request.offset).plain;
  }
  std::vector<vt::DecodedString> strings;
  try {
    strings = vt::DecodeBlock(table, block, request.pointers);
  } catch (const vt::TextError& e) {
    // The fault lies in a block of the image and not in a text file with lines, so the message
    // names the block and its offset instead of going through Refuse.
    throw JobError(std::string(e.what()) + " (" + DumpedWhat(request, block.size()) +
                   OffsetText(request.offset) + " of " + InputName(request.image) + ")");
  }

  vt::ScriptHeader header;
  // The header records what the dump was made from. The raw length and the pointers are written as
  // the user typed them, the offset in OffsetText's form. The last two lines appear only when
  // their options were given.
  header.lines = {
      {"image", request.image}, {"offset", OffsetText(request.offset)}, {"table", request.table}};
  if (request.raw) header.lines.push_back({"raw", request.raw_text});
  if (request.pointers) header.lines.push_back({"pointers", request.pointers_text});
  const std::string script = request.format == "po" ? vt::WritePoScript(header, strings)
                                                    : vt::WriteTxtScript(header, strings);
  // The whole script is built in memory first, so a block that cannot be decoded never gets as far
  // as the output.
  WriteOutput(request.output, reinterpret_cast<const std::uint8_t*>(script.data()), script.size(),
              request.force);
  TextDumpResult result;
  result.strings = strings.size();
  result.block_size = block.size();
  result.script_size = script.size();
  return result;
}

Outcome TextDumpReport(const TextDumpRequest& request, const TextDumpResult& result) {
  Outcome o;
  o.files_changed = request.output != "-";
  o.success_line = true;
  // With "-" the script itself went to standard output, so no sentence is made and no file counts
  // as changed.
  if (request.output != "-") {
    o.text = "dumped " + Plural(result.strings, "string") + " from " +
             DumpedWhat(request, result.block_size) + OffsetText(request.offset) + " of " +
             InputName(request.image) + " to " + OutputName(request.output) + "\n";
  }
  // "raw" only says whether --raw was given; the length read shows as "block_size", so --raw with
  // 64 bytes gives true and 64.
  o.json = {{"image", request.image},           {"offset", request.offset},
            {"raw", request.raw.has_value()},   {"table", request.table},
            {"format", request.format},         {"output", request.output},
            {"block_size", result.block_size},  {"strings", result.strings},
            {"script_size", result.script_size}};
  return o;
}

TextEncodeResult TextEncode(const TextEncodeRequest& request, Notes& notes) {
  PlanOneOutput({{request.script, "the script"},
                 {request.table, "the table"},
                 {request.into_image, "the image of --into"}},
                {request.output, "the block"}, request.force, notes);
  const vt::Table table = ReadTable(request.table, notes);

  const Bytes source = ReadInput(request.script, kMostTextBytes);
  std::vector<vt::ScriptString> script;
  try {
    script = request.format == "po" ? vt::ReadPoScript(AsText(source))
                                    : vt::ReadTxtScript(AsText(source));
  } catch (const vt::TextError& e) {
    Refuse(request.script, e, notes);
  }

  // Stays without a value when --into was not given, and that is how EncodeBlock is told there is
  // no earlier block to keep bytes from.
  std::optional<Bytes> old;
  if (!request.into_image.empty()) {
    const ImageBytes at =
        ReadImageAt(request.into_image, request.into_offset, vokt::kMaxPackedSize);
    // The old block is always unpacked from a packed stream at the offset.
    old = DecodeAt(at.bytes, request.into_image, request.into_offset).plain;
  }
  // What the table cannot encode and the lines too long for the text box
  // are refused together, in the script's order, and nothing is written.
  std::vector<vt::TextProblem> problems;
  Bytes block;
  try {
    block = vt::EncodeBlock(table, script, request.pointers, old);
  } catch (const vt::TextError& e) {
    // Held back instead of refused at once, so that the lines that are too long can join the same
    // list.
    problems = e.Problems();
  }
  if (request.max_line > 0) {
    for (const vt::LongLine& l : vt::LongLines(table, script, request.max_line)) {
      problems.push_back({l.where, "line " + std::to_string(l.line) + " of string " +
                                       std::to_string(l.string) + " has " +
                                       Plural(l.characters, "character") + ", more than " +
                                       std::to_string(request.max_line) + " (--max-line)"});
    }
  }
  if (!problems.empty()) {
    // The two kinds of problem were collected one after the other, so they are sorted by line and
    // then column: (12, 4), (12, 9), (13, 1). The sort is stable, so at the same place an encoding
    // problem stays ahead of a long line.
    std::stable_sort(
        problems.begin(), problems.end(), [](const vt::TextProblem& a, const vt::TextProblem& b) {
          return std::pair(a.where.line, a.where.column) < std::pair(b.where.line, b.where.column);
        });
    // Wrapping the merged list in a TextError lets Refuse report it just like a script that could
    // not be read. It throws, so WriteOutput below is not reached.
    Refuse(request.script, vt::TextError(std::move(problems)), notes);
  }
  TextEncodeResult result;
  WriteOutput(request.output, block.data(), block.size(), request.force);
  result.strings = script.size();
  result.script_size = source.size();
  result.block_size = block.size();
  return result;
}

Outcome TextEncodeReport(const TextEncodeRequest& request, const TextEncodeResult& result) {
  Outcome o;
  o.files_changed = request.output != "-";
  o.success_line = true;
  if (request.output != "-") {
    o.text = "encoded " + Plural(result.strings, "string") + " of " + InputName(request.script) +
             " into a block of " + Plural(result.block_size, "byte") + ", " +
             OutputName(request.output) + "\n";
  }
  // `script_size` is the size of the script file as read, `block_size` that of the plain block
  // written, before any packing.
  o.json = {{"script", request.script},       {"table", request.table},
            {"format", request.format},       {"output", request.output},
            {"strings", result.strings},      {"script_size", result.script_size},
            {"block_size", result.block_size}};
  // "into" and "max_line" are added only when their options were given, so a missing key means the
  // option was not used.
  if (!request.into_image.empty()) {
    o.json["into"] = {{"image", request.into_image}, {"offset", request.into_offset}};
  }
  if (request.max_line > 0) o.json["max_line"] = request.max_line;
  return o;
}

}  // namespace quorvane
