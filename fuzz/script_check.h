// What the script harnesses check, txt (text_script_fuzzer.cpp) and po
// (text_po_fuzzer.cpp) alike, on any text given as a script:
//
//   * the reader ends on any text; a refusal names lines of the text; what
//     it reads has a place, on a line of the text, for every byte of every
//     string, and strings numbered 0, 1, 2, ...;
//   * what it reads, written as a script again, reads back as the same
//     texts (when the txt writer takes them: it refuses a text that begins
//     as a comment or command).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/script.h"

inline int CheckScriptReader(bool po, std::string_view source) {
  namespace vt = vokt::text;
  const std::size_t lines =
      static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1;
  std::vector<vt::ScriptString> read;
  try {
    read = po ? vt::ReadPoScript(source) : vt::ReadTxtScript(source);
  } catch (const vt::TextError& e) {
    FUZZ_CHECK(!e.Problems().empty(), "a refusal names a problem");
    for (const vt::TextProblem& p : e.Problems()) {
      FUZZ_CHECK(p.where.line <= lines, "problem on line %u of %zu", p.where.line, lines);
    }
    return 0;
  }
  std::vector<vt::DecodedString> strings;
  for (std::size_t n = 0; n < read.size(); ++n) {
    FUZZ_CHECK(read[n].index == n, "string %zu is numbered %u", n, read[n].index);
    FUZZ_CHECK(read[n].where.size() == read[n].text.size(), "a place for every byte");
    for (const vt::SourcePos& p : read[n].where) {
      FUZZ_CHECK(p.line >= 1 && p.line <= lines && p.column >= 1, "place %u:%u", p.line, p.column);
    }
    FUZZ_CHECK(read[n].text.find('\n') == std::string::npos, "no new line in a text");
    vt::DecodedString s;
    s.offset = read[n].offset;
    s.layout = read[n].text;
    strings.push_back(std::move(s));
  }
  std::string again;
  try {
    again = po ? vt::WritePoScript({}, strings) : vt::WriteTxtScript({}, strings);
  } catch (const vt::TextError&) {
    FUZZ_CHECK(!po, "the po writer takes every text");
    return 0;
  }
  const std::vector<vt::ScriptString> back =
      po ? vt::ReadPoScript(again) : vt::ReadTxtScript(again);
  FUZZ_CHECK(back.size() == read.size(), "%zu strings back, not %zu", back.size(), read.size());
  for (std::size_t n = 0; n < back.size(); ++n) {
    FUZZ_CHECK(back[n].text == read[n].text && back[n].offset == read[n].offset,
               "string %zu reads back", n);
  }
  return 0;
}
