// quorvane text dump IMAGE OFFSET --table T.tbl [--pointers AT,COUNT,FORMAT[,BASE]]
//                    [--raw LENGTH] [--format txt|po] [-o SCRIPT] [-f]
// quorvane text encode SCRIPT --table T.tbl [--pointers AT,COUNT,FORMAT[,BASE]]
//                      [--into IMAGE OFFSET] [-o BLOCK] [--max-line N] [-f]
//
// The strings of a block as a script a translator edits, and the script
// made into a block again. The work is the text layer's (engine/text, no
// files); this file reads the inputs, runs it and reports. Every refusal
// names the file, line and column it comes from, and a refused job writes
// nothing.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "quorvane/command.h"
#include "quorvane/common.h"
#include "text/block.h"
#include "text/decode.h"
#include "text/script.h"
#include "text/table.h"

namespace quorvane {

namespace {
namespace vt = vokt::text;

// Tables and scripts are text files a person edits: far below this.
constexpr std::size_t kMostTextBytes = std::size_t{256} << 20;

struct TextOptions {
  std::string table, pointers, format, output, raw, max_line;
  std::string image, offset;      // dump
  std::string script;             // encode
  std::vector<std::string> into;  // encode: IMAGE OFFSET
  bool force = false;
};

// The problems of a table or script as the job's error: all but the last as
// notes, each "FILE:LINE:COLUMN: what".
[[noreturn]] void Refuse(const std::string& file, const vt::TextError& e) {
  const auto& problems = e.Problems();
  auto line = [&](const vt::TextProblem& p) {
    return file + (p.where.line ? ":" : ": ") + vt::Describe(p);
  };
  for (std::size_t i = 0; i + 1 < problems.size(); ++i) Note("text: " + line(problems[i]));
  throw JobError(problems.empty() ? file + ": " + e.what() : line(problems.back()));
}

vt::Table ReadTable(const std::string& name) {
  const Bytes bytes = ReadInput(name, kMostTextBytes);
  try {
    return vt::Table::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const vt::TextError& e) {
    Refuse(name, e);
  }
}

// --pointers AT,COUNT,FORMAT[,BASE]: AT and BASE offsets, COUNT a count.
std::optional<vt::PointerTable> ParsePointers(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    parts.push_back(text.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) {
    throw UsageError("--pointers is AT,COUNT,FORMAT or AT,COUNT,FORMAT,BASE, not \"" + text + "\"");
  }
  vt::PointerTable table;
  table.at = ParseOffset(parts[0]);
  table.count =
      static_cast<std::uint32_t>(ParseCount(parts[1], "--pointers COUNT", 0, 0xFFFFFFFFu));
  table.format = vt::FindPointerFormat(parts[2]);
  if (table.format == nullptr) {
    throw UsageError("--pointers FORMAT \"" + parts[2] + "\" is none of " +
                     vt::PointerFormatNames());
  }
  if (parts.size() == 4) table.base = ParseOffset(parts[3]);
  return table;
}

std::string FormatOf(const std::string& given, const std::string& file) {
  if (!given.empty()) {
    if (given != "txt" && given != "po") {
      throw UsageError("--format is txt or po, not \"" + given + "\"");
    }
    return given;
  }
  const bool po = file.size() > 3 && file.compare(file.size() - 3, 3, ".po") == 0;
  return po ? "po" : "txt";
}

std::string Plural(std::size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

int RunDump(const TextOptions& o) {
  const std::uint64_t offset = ParseOffset(o.offset);
  const auto pointers = ParsePointers(o.pointers);
  const std::string format = FormatOf(o.format, o.output);
  const std::string output = o.output.empty() ? "-" : o.output;
  CheckOutputAllowed(output, o.force);
  const vt::Table table = ReadTable(o.table);

  Bytes block;
  std::string what;
  if (!o.raw.empty()) {
    const std::uint64_t length = ParseCount(o.raw, "--raw", 1, kMostTextBytes);
    ImageBytes at = ReadImageAt(o.image, offset, static_cast<std::size_t>(length));
    if (at.bytes.size() < length) {
      throw JobError(InputName(o.image) + " has only " + std::to_string(at.bytes.size()) +
                     " bytes from " + OffsetText(offset) + " on, not the " + o.raw + " of --raw");
    }
    block = std::move(at.bytes);
    what = "the " + Plural(block.size(), "byte") + " at ";
  } else {
    const ImageBytes at = ReadImageAt(o.image, offset, vokt::kMaxPackedSize);
    block = DecodeAt(at.bytes, o.image, offset).plain;
    what = "the block of " + Plural(block.size(), "byte") + " unpacked from ";
  }
  std::vector<vt::DecodedString> strings;
  try {
    strings = vt::DecodeBlock(table, block, pointers);
  } catch (const vt::TextError& e) {
    throw JobError(std::string(e.what()) + " (" + what + OffsetText(offset) + " of " +
                   InputName(o.image) + ")");
  }

  vt::ScriptHeader header;
  header.lines = {{"image", o.image}, {"offset", OffsetText(offset)}, {"table", o.table}};
  if (!o.raw.empty()) header.lines.push_back({"raw", o.raw});
  if (pointers) header.lines.push_back({"pointers", o.pointers});
  const std::string script =
      format == "po" ? vt::WritePoScript(header, strings) : vt::WriteTxtScript(header, strings);
  WriteOutput(output, reinterpret_cast<const std::uint8_t*>(script.data()), script.size(), o.force);
  if (output != "-") {
    ReportSuccess("dumped " + Plural(strings.size(), "string") + " from " + what +
                  OffsetText(offset) + " of " + InputName(o.image) + " to " + OutputName(output) +
                  "\n");
  }
  return 0;
}

int RunEncode(const TextOptions& o) {
  const auto pointers = ParsePointers(o.pointers);
  const std::string format = FormatOf(o.format, o.script);
  const std::size_t max_line =
      o.max_line.empty()
          ? 0
          : static_cast<std::size_t>(ParseCount(o.max_line, "--max-line", 1, 1u << 20));
  std::optional<std::uint64_t> into_offset;
  if (!o.into.empty()) into_offset = ParseOffset(o.into[1]);
  const std::string output = o.output.empty() ? "-" : o.output;
  CheckOutputAllowed(output, o.force);
  const vt::Table table = ReadTable(o.table);

  const Bytes source = ReadInput(o.script, kMostTextBytes);
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  std::vector<vt::ScriptString> script;
  try {
    script = format == "po" ? vt::ReadPoScript(text) : vt::ReadTxtScript(text);
  } catch (const vt::TextError& e) {
    Refuse(o.script, e);
  }

  std::optional<Bytes> old;
  if (into_offset) {
    const ImageBytes at = ReadImageAt(o.into[0], *into_offset, vokt::kMaxPackedSize);
    old = DecodeAt(at.bytes, o.into[0], *into_offset).plain;
  }
  Bytes block;
  try {
    block = vt::EncodeBlock(table, script, pointers, old);
  } catch (const vt::TextError& e) {
    Refuse(o.script, e);
  }
  if (max_line > 0) {
    for (const vt::LongLine& l : vt::LongLines(table, script, max_line)) {
      Note("text: " + o.script + ":" + std::to_string(l.where.line) + ":" +
           std::to_string(l.where.column) + ": line " + std::to_string(l.line) + " of string " +
           std::to_string(l.string) + " has " + Plural(l.characters, "character") + ", more than " +
           std::to_string(max_line));
    }
  }
  WriteOutput(output, block.data(), block.size(), o.force);
  if (output != "-") {
    ReportSuccess("encoded " + Plural(script.size(), "string") + " of " + InputName(o.script) +
                  " into a block of " + Plural(block.size(), "byte") + ", " + OutputName(output) +
                  "\n");
  }
  return 0;
}

void AddTableOptions(CLI::App& sub, TextOptions& o) {
  sub.add_option("--table", o.table, "the table file of the game's text encoding")
      ->type_name("T.tbl")
      ->required();
  sub.add_option("--pointers", o.pointers,
                 "COUNT pointers of FORMAT (le16, be16, le24, be24, le32, be32) at byte AT of the "
                 "block, each a string's offset plus BASE (default 0)")
      ->type_name("AT,COUNT,FORMAT[,BASE]");
  sub.add_flag("-f,--force", o.force, "overwrite an existing output");
}

CommandRun SetupText(CLI::App& sub) {
  auto o = std::make_shared<TextOptions>();
  sub.require_subcommand(1);
  CLI::App* dump = sub.add_subcommand("dump", "write the strings of a block as a script");
  dump->add_option("IMAGE", o->image, "file holding the block, or - for standard input")
      ->required();
  dump->add_option("OFFSET", o->offset,
                   "where the stream (or, with --raw, the block) begins, in hex")
      ->required();
  AddTableOptions(*dump, *o);
  dump->add_option("--raw", o->raw, "read LENGTH plain bytes at OFFSET, not a packed stream")
      ->type_name("LENGTH");
  dump->add_option("--format", o->format, "txt or po (default: po for a SCRIPT ending in .po)")
      ->type_name("txt|po");
  dump->add_option("-o,--output", o->output, "the script; - is standard output (the default)")
      ->type_name("SCRIPT");

  CLI::App* encode = sub.add_subcommand("encode", "make a script into a block again");
  encode->add_option("SCRIPT", o->script, "a txt or po script; - is standard input")->required();
  AddTableOptions(*encode, *o);
  encode
      ->add_option("--into", o->into,
                   "the block the script came from: strings left unchanged keep their bytes, and "
                   "bytes that are no string stay")
      ->expected(2)
      ->type_name("IMAGE OFFSET");
  encode->add_option("-o,--output", o->output, "the block; - is standard output (the default)")
      ->type_name("BLOCK");
  encode
      ->add_option("--max-line", o->max_line,
                   "report each line of a string longer than N characters")
      ->type_name("N");

  return [o, dump]() { return dump->parsed() ? RunDump(*o) : RunEncode(*o); };
}

[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"text", "dump the strings of a block as a script, or encode a script into a block", 55,
     &SetupText});
}  // namespace

}  // namespace quorvane
