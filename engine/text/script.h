// Scripts: the strings of a block as a translator edits them, in two
// formats.
//
// txt, the convention of script inserters: a header of "//" comment lines,
// then for each string a line "#STRING N @0xOFFSET" (N from 0, OFFSET in the
// unpacked block), its original text as "//" lines and the text to edit.
// Lines that start with "//" are comments; the text of a string is every
// other line up to the next "#STRING", joined without the line ends (so a
// new line is layout only; a line break is its table text). Any other "#"
// command is an error.
//
// po, a gettext catalogue: one entry a string, msgctxt "N @0xOFFSET", msgid
// the original text, msgstr the translation (empty until translated; the
// text read is msgstr where it is not empty, else msgid).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/decode.h"
#include "text/text_error.h"

namespace vokt::text {

// A string as a script gives it: its text without new lines, and where in
// the script each byte of the text stands.
struct ScriptString {
  std::uint32_t index = 0;
  std::uint64_t offset = 0;
  std::string text;
  std::vector<SourcePos> where;
  SourcePos start;  // its "#STRING" line, or its entry's msgctxt
};

// What a dump names in its header: lines "name: value".
struct ScriptHeader {
  std::vector<std::pair<std::string, std::string>> lines;
};

// TextError (line 0) for a string whose text begins with "#" or "//", which a
// txt script cannot hold (a PO script can).
std::string WriteTxtScript(const ScriptHeader& header, const std::vector<DecodedString>& strings);
std::string WritePoScript(const ScriptHeader& header, const std::vector<DecodedString>& strings);

// The strings of a script, in order of N, which must run 0, 1, 2, ...
// TextError naming the line and column of each fault.
std::vector<ScriptString> ReadTxtScript(std::string_view source);
std::vector<ScriptString> ReadPoScript(std::string_view source);

// "0x001C": an offset in a block, as scripts write it.
std::string BlockOffsetText(std::uint64_t offset);

}  // namespace vokt::text
