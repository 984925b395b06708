// The table reader (engine/text/table.h) on any bytes, with the decoder and
// the encoder over what it reads: a table file comes from anyone.
//
//   * Table::Parse ends on any text, and every problem it names lies on a
//     line of the text; every entry it keeps is what its key decodes to;
//   * the strings the decoder reads from the bytes after the table cover
//     them exactly, one after another;
//   * when those strings encode again (without the old block), the new
//     block reads back as the same texts: the encoder never writes bytes
//     that decode as something else.
//
// Input: the table text, then a NUL byte, then the bytes of a block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/block.h"
#include "text/decode.h"
#include "text/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace vt = vokt::text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string_view source = input.substr(0, split);
  const vt::Bytes block(data + std::min(split + 1, size), data + size);
  const std::size_t lines =
      static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 1;

  vt::Table table;
  try {
    table = vt::Table::Parse(source);
  } catch (const vt::TextError& e) {
    FUZZ_CHECK(!e.Problems().empty(), "a refusal names a problem");
    for (const vt::TextProblem& p : e.Problems()) {
      FUZZ_CHECK(p.where.line >= 1 && p.where.line <= lines && p.where.column >= 1,
                 "problem at %u:%u of %zu lines", p.where.line, p.where.column, lines);
    }
    return 0;
  }
  for (const vt::Entry& e : table.Entries()) {
    FUZZ_CHECK(!e.key.empty() && !e.text.empty(), "an entry has a key and a text");
    FUZZ_CHECK(table.LongestKeyAt(e.key.data(), e.key.size()) == &e, "key of line %u", e.line);
  }

  const std::vector<vt::DecodedString> strings = vt::DecodeBlock(table, block, std::nullopt);
  std::size_t at = 0;
  std::vector<vt::ScriptString> script;
  for (const vt::DecodedString& s : strings) {
    FUZZ_CHECK(s.offset == at && s.length > 0, "string at %zu", at);
    at += s.length;
    vt::ScriptString edit;
    edit.index = static_cast<std::uint32_t>(script.size());
    edit.text = s.Text();
    edit.where.assign(edit.text.size(), vt::SourcePos{1, 1});
    script.push_back(std::move(edit));
  }
  FUZZ_CHECK(at == block.size(), "the strings cover the block");

  vt::Bytes made;
  try {
    made = vt::EncodeBlock(table, script, std::nullopt, std::nullopt);
  } catch (const vt::TextError&) {
    return 0;  // a text the table cannot write back (its keys overlap)
  }
  const std::vector<vt::DecodedString> again = vt::DecodeBlock(table, made, std::nullopt);
  FUZZ_CHECK(again.size() == script.size(), "%zu strings, not %zu", again.size(), script.size());
  for (std::size_t n = 0; n < again.size(); ++n) {
    FUZZ_CHECK(again[n].Text() == script[n].text, "string %zu reads back as written", n);
  }
  return 0;
}
