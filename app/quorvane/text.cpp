// quorvane text dump IMAGE OFFSET --table T.tbl [--pointers AT,COUNT,FORMAT[,BASE]]
//                    [--raw LENGTH] [--format txt|po] [-o SCRIPT] [-f] [-q] [--json]
// quorvane text encode SCRIPT --table T.tbl [--pointers AT,COUNT,FORMAT[,BASE]]
//                      [--into IMAGE OFFSET] [-o BLOCK] [--max-line N] [-f]
//                      [-q] [--json]
//
// The command lines of the text jobs (text_job.h): the strings of a block
// as a script a translator edits, and the script made into a block again.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/errors.h"
#include "quorvane/numbers.h"
#include "quorvane/report.h"
#include "quorvane/text_job.h"
#include "text/decode.h"

namespace quorvane {

namespace {
namespace vt = vokt::text;

// Numbers, offsets and pointers stay text here and are parsed only when a request is built. An
// empty string means the option was not given, which is how the request builders tell it from a
// given value.
struct TextOptions {
  std::string table, pointers, format, output, raw, max_line;
  std::string image, offset;      // dump
  std::string script;             // encode
  std::vector<std::string> into;  // encode: IMAGE OFFSET
  bool force = false;
  bool json = false;
};

// --pointers AT,COUNT,FORMAT[,BASE]: AT and BASE offsets, COUNT a count.
std::optional<vt::PointerTable> ParsePointers(const std::string& text) {
  // No --pointers at all is no error.
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    // At the last piece `comma` is npos, so the count is far too large and substr stops at the end
    // of the text. Empty pieces are kept: "10,,le16" still makes three parts, and the empty one
    // goes to ParseCount.
    parts.push_back(text.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) {
    throw UsageError("--pointers is AT,COUNT,FORMAT or AT,COUNT,FORMAT,BASE, not \"" + text + "\"");
  }
  vt::PointerTable table;
  table.at = ParseOffset(parts[0]);
  // The upper bound is the largest 32-bit value, so the cast loses nothing.
  table.count =
      static_cast<std::uint32_t>(ParseCount(parts[1], "--pointers COUNT", 0, 0xFFFFFFFFu));
  table.format = vt::FindPointerFormat(parts[2]);
  if (table.format == nullptr) {
    throw UsageError("--pointers FORMAT \"" + parts[2] + "\" is none of " +
                     vt::PointerFormatNames());
  }
  // With three parts the base keeps the default of PointerTable.
  if (parts.size() == 4) table.base = ParseOffset(parts[3]);
  return table;
}

// A format given outright wins over the file name. Without one, "menu.po" gives po, while
// "menu.PO", "-", an empty name and a file called just ".po" give txt: case counts and something
// must stand before the ending.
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

TextDumpRequest DumpRequest(const TextOptions& o) {
  TextDumpRequest r;
  r.image = o.image;
  r.offset = ParseOffset(o.offset);
  r.table = o.table;
  r.pointers = ParsePointers(o.pointers);
  // The text as typed is kept beside the parsed table because TextDump writes it into the script's
  // header.
  r.pointers_text = o.pointers;
  // A dump takes its format from the name of the script it writes, here still empty when -o was
  // not given, which gives txt.
  r.format = FormatOf(o.format, o.output);
  r.output = o.output.empty() ? "-" : o.output;
  r.force = o.force;
  if (!o.raw.empty()) {
    r.raw = ParseCount(o.raw, "--raw", 1, kMostTextBytes);
    r.raw_text = o.raw;
  }
  return r;
}

TextEncodeRequest EncodeRequest(const TextOptions& o) {
  TextEncodeRequest r;
  r.script = o.script;
  r.table = o.table;
  r.pointers = ParsePointers(o.pointers);
  // Here the script is the input, so its name decides the format, not that of the block written
  // with -o.
  r.format = FormatOf(o.format, o.script);
  // Without the option `max_line` is left alone. TextEncode takes 0 as no limit, so the range for
  // a given value starts at 1.
  if (!o.max_line.empty()) {
    r.max_line = static_cast<std::size_t>(ParseCount(o.max_line, "--max-line", 1, 1u << 20));
  }
  // --into is declared with expected(2), so when it is not empty both elements are there.
  if (!o.into.empty()) {
    r.into_image = o.into[0];
    r.into_offset = ParseOffset(o.into[1]);
  }
  r.output = o.output.empty() ? "-" : o.output;
  r.force = o.force;
  return r;
}

// The options that dump and encode share. CLI11 keeps references to the fields of `o`, so `o` must
// live until the command line has been parsed.
void AddTableOptions(CLI::App& sub, TextOptions& o) {
  sub.add_option("--table", o.table, "the table file of the game's text encoding")
      ->type_name("T.tbl")
      ->required();
  sub.add_option("--pointers", o.pointers,
                 "COUNT pointers of FORMAT (le16, be16, le24, be24, le32, be32) at byte AT of the "
                 "block, each a string's offset plus BASE (default 0)")
      ->type_name("AT,COUNT,FORMAT[,BASE]");
  sub.add_flag("-f,--force", o.force, "overwrite an existing output");
  AddJsonOption(sub, o.json);
}

CommandRun SetupText(CLI::App& sub) {
  // Shared ownership keeps the options alive after this function returns: CLI11 writes into them
  // while parsing, and the returned function, which holds a copy of the pointer, reads them
  // afterwards.
  auto o = std::make_shared<TextOptions>();
  // Exactly one subcommand must be given, so the function returned below may take it for encode
  // whenever dump was not parsed.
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
      ->add_option(
          "--max-line", o->max_line,
          "refuse the script, writing nothing, if a line of a string (between line breaks) "
          "shows more than N characters: the game's text box")
      ->type_name("N");

  // Without -o the script or block is standard output's data, so --json
  // needs -o: a script that asks for the report wants it apart from the
  // data, and one JSON object must stay one object.
  return [o, dump]() {
    if (dump->parsed()) {
      // The request is built before RunJob starts, so a malformed option throws before any file is
      // opened by the job.
      const TextDumpRequest request = DumpRequest(*o);
      RefuseJsonBesideData(o->json, request.output == "-", "the script (-o - or no -o)");
      return RunJob(
          o->json, [&](Notes& notes) { return TextDumpReport(request, TextDump(request, notes)); });
    }
    const TextEncodeRequest request = EncodeRequest(*o);
    RefuseJsonBesideData(o->json, request.output == "-", "the block (-o - or no -o)");
    return RunJob(o->json, [&](Notes& notes) {
      return TextEncodeReport(request, TextEncode(request, notes));
    });
  };
}

// Initialising this constant registers the command as the program starts, before main looks at its
// arguments. Nothing reads the value, hence the attribute.
[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"text", "dump the strings of a block as a script, or encode a script into a block", 55,
     &SetupText});
}  // namespace

}  // namespace quorvane
