// The text layer in process: table files and their refusals, the encoder
// against an exhaustive model of the shortest encoding (tests/models), and
// scripts written and read back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "models/text_model.h"
#include "text/block.h"
#include "text/encode.h"
#include "text/pointers.h"
#include "text/script.h"
#include "text/table.h"

namespace vokt::text {
namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::vector<SourcePos> Places(const std::string& text, std::uint32_t line = 1) {
  std::vector<SourcePos> where;
  std::uint32_t column = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
    where.push_back({line, column});
  }
  return where;
}

// The first problem, as "LINE:COLUMN: message", or "" when it was read.
std::string TableProblem(const std::string& source) {
  try {
    Table::Parse(source);
  } catch (const TextError& e) {
    return Describe(e.Problems().front());
  }
  return "";
}

TEST(TextTable, ReadsEveryKindOfEntry) {
  const Table t = Table::Parse(
      "\xEF\xBB\xBF"
      "41=A\r\n"
      "\n"
      "  \n"
      "8081=the \n"
      "1502=\xE3\x81\x82\n"
      "/FF\n"
      "/FE=<stop>\n"
      "*FD\n"
      "*FC=<nl>\n"
      "F0=<wait>\n"
      "42=A\n"    // two keys, one text: allowed
      "41=A\n");  // the same entry again: no conflict
  const struct {
    std::string key, text;
    EntryKind kind;
  } expected[] = {
      {"\x41", "A", EntryKind::Normal},
      {"\x80\x81", "the ", EntryKind::Normal},
      {"\x15\x02", "\xE3\x81\x82", EntryKind::Normal},
      {"\xFF", "<end>", EntryKind::End},
      {"\xFE", "<stop>", EntryKind::End},
      {"\xFD", "<br>", EntryKind::Break},
      {"\xFC", "<nl>", EntryKind::Break},
      {"\xF0", "<wait>", EntryKind::Normal},
      {"\x42", "A", EntryKind::Normal},
  };
  ASSERT_EQ(t.Entries().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(Str(t.Entries()[i].key), expected[i].key);
    EXPECT_EQ(t.Entries()[i].text, expected[i].text);
    EXPECT_EQ(t.Entries()[i].kind, expected[i].kind);
  }
  EXPECT_EQ(t.LongestKey(), 2u);
  const std::uint8_t bytes[] = {0x80, 0x81, 0x41};
  ASSERT_NE(t.LongestKeyAt(bytes, 3), nullptr);
  EXPECT_EQ(t.LongestKeyAt(bytes, 3)->text, "the ");
  EXPECT_EQ(t.LongestKeyAt(bytes, 1), nullptr);  // 80 alone is no key
}

TEST(TextTable, RefusesBadLinesNamingLineAndColumn) {
  const struct {
    std::string source, problem;
  } cases[] = {
      {"41=A\nG1=B\n", "2:1: the key has 'G'"},
      {"41=A\n4=B\n", "2:1: the key has 1 hex digits"},
      {"41=A\n/1FF\n", "2:2: the key has 3 hex digits"},
      {"414=A\n", "1:1: the key has 3 hex digits"},
      {"=A\n", "1:1: the line has no key"},
      {"41\n", "1:3: an entry needs '=' and its text"},
      {"41=\n", "1:4: the entry has no text"},
      {"41=A\n\n41=B\n", "3:1: key 41 is given two texts: \"A\" on line 1 and \"B\" here"},
      {"/FF\nFF=x\n", "2:1: key FF is given two texts"},
      {"\xC3\xA9\xC3\xA9=x\n", "1:1: the key has '\xC3'"},
      {"41=A\n42=B\n4x=C\n", "3:2: the key has 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string problem = TableProblem(c.source);
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
  }
  // Every bad line is named, not just the first.
  try {
    Table::Parse("zz=1\n41=A\n4=B\n");
    ADD_FAILURE() << "read";
  } catch (const TextError& e) {
    ASSERT_EQ(e.Problems().size(), 2u);
    EXPECT_EQ(e.Problems()[1].where.line, 3u);
  }
}

// A table built so that taking the longest text first costs bytes: greedy
// takes "ab", then "c" and "d" (three bytes); the shortest is "a", "bcd".
constexpr const char* kGreedyLoses = "61=a\n62=b\n63=c\n64=d\n80=ab\n81=bcd\n/FF\n";

TEST(TextEncoder, BeatsGreedyLongestMatch) {
  const Table t = Table::Parse(kGreedyLoses);
  const auto rows = model::ReadTextTable(kGreedyLoses);
  for (const std::string text : {"abcd", "abcdabcd<end>", "aabcdb"}) {
    SCOPED_TRACE(text);
    const Bytes bytes = EncodeString(t, text, Places(text));
    EXPECT_EQ(bytes.size(), model::ShortestEncodingLength(rows, text));
    EXPECT_LT(bytes.size(), model::GreedyEncodingLength(rows, text));
    EXPECT_EQ(model::ReadAllText(rows, Str(bytes)), text);
  }
}

// Random tables with overlapping texts and keys that are prefixes of longer
// keys (where a key may stand depends on what follows), random texts made
// of their entries and of raw bytes: the encoder finds exactly the model's
// fewest bytes, and they read back as the text; where the model finds no
// encoding, the encoder refuses.
TEST(TextEncoder, FindsTheShortestEncodingThatReadsBack) {
  std::mt19937 rng(20261221);
  const std::string letters = "abc<>";
  int encoded = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string source;
    std::vector<std::string> texts;
    const int entries = 3 + static_cast<int>(rng() % 6);
    std::vector<std::string> keys;
    for (int e = 0; e < entries; ++e) {
      std::string key;
      // Short keys, often a prefix of one another.
      const int width = 1 + static_cast<int>(rng() % 2);
      for (int k = 0; k < width; ++k) key += static_cast<char>(0x40 + rng() % 4);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      std::string text;
      const int length = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < length; ++k) text += letters[rng() % 3];
      char hex[8];
      for (const char k : key) {
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(k));
        source += hex;
      }
      source += "=" + text + "\n";
      texts.push_back(text);
    }
    const Table t = Table::Parse(source);
    const auto rows = model::ReadTextTable(source);
    std::string text;
    const int parts = 1 + static_cast<int>(rng() % 5);
    for (int p = 0; p < parts; ++p) {
      text += rng() % 8 == 0 ? std::string("<$4") + static_cast<char>('0' + rng() % 6) + ">"
                             : texts[rng() % texts.size()];
    }
    SCOPED_TRACE(source + "text: " + text);
    const std::size_t shortest = model::ShortestEncodingLength(rows, text);
    try {
      const Bytes bytes = EncodeString(t, text, Places(text));
      EXPECT_EQ(bytes.size(), shortest);
      EXPECT_EQ(model::ReadAllText(rows, Str(bytes)), text);
      ++encoded;
    } catch (const TextError&) {
      EXPECT_EQ(shortest, std::numeric_limits<std::size_t>::max());
      ++refused;
    }
  }
  // Both sides of the comparison were exercised.
  EXPECT_GT(encoded, 200);
  EXPECT_GT(refused, 0);
}

// Tables whose keys are all one byte take the encoder's one-state search.
// On many random such tables (texts that overlap, one text under two keys,
// control codes, an end token, a "<" entry that a token may start with, a
// long text) it
// gives byte for byte what the search over key tails gives once a two-byte
// key no text uses makes the table take that one; the bytes are the
// model's fewest and read back; and a string the encoder vouches for reads
// back whatever bytes follow it.
TEST(TextEncoder, OneByteKeysAgreeWithTheSearchOverKeyTails) {
  std::mt19937 rng(321);
  // A text longer than eight bytes makes the search find texts by the
  // table's trie rather than by their first byte: both ways are compared.
  const std::vector<std::string> pool = {"a",  "b", "ab",  "ba", "aba",      " ",
                                         "a ", "<", "<w>", "b<", "ab ab aba"};
  int compared = 0, vouched = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string source;
    std::vector<std::string> texts;
    std::vector<unsigned> keys;
    const int entries = 3 + static_cast<int>(rng() % 8);
    for (int e = 0; e < entries; ++e) {
      const auto key = static_cast<unsigned>(0x40 + rng() % 16);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      texts.push_back(pool[rng() % pool.size()]);
      char line[32];
      std::snprintf(line, sizeof line, "%02X=%s\n", key, texts.back().c_str());
      source += line;
    }
    if (rng() % 2) source += "/FF\n";
    const std::string with_tails = source + "EEEE=~~\n";
    const Table one = Table::Parse(source);
    const Table tails = Table::Parse(with_tails);
    ASSERT_TRUE(one.OneByteKeys());
    ASSERT_FALSE(tails.OneByteKeys());
    const auto rows = model::ReadTextTable(source);
    std::string text;
    const int parts = 1 + static_cast<int>(rng() % 6);
    for (int p = 0; p < parts; ++p) {
      const auto pick = rng() % 10;
      text += pick == 0   ? std::string("<$4") + "0123456789ABCDEF"[rng() % 16] + ">"
              : pick == 1 ? std::string("<end>")
                          : texts[rng() % texts.size()];
    }
    SCOPED_TRACE(source + "text: " + text);
    std::string fast_error, tails_error;
    Bytes fast, slow;
    bool sure = false;
    try {
      StringEncoder encoder(one);
      sure = encoder.Encode(text, Places(text), fast);
    } catch (const TextError& e) {
      fast_error = e.what();
    }
    try {
      slow = EncodeString(tails, text, Places(text));
    } catch (const TextError& e) {
      tails_error = e.what();
    }
    EXPECT_EQ(fast_error, tails_error);
    if (!fast_error.empty()) {
      EXPECT_EQ(model::ShortestEncodingLength(rows, text), std::numeric_limits<std::size_t>::max());
      ++refused;
      continue;
    }
    EXPECT_EQ(Str(fast), Str(slow));
    EXPECT_EQ(fast.size(), model::ShortestEncodingLength(rows, text));
    EXPECT_EQ(model::ReadAllText(rows, Str(fast)), text);
    ++compared;
    if (!sure) continue;
    ++vouched;
    std::string followed = Str(fast);
    for (int k = 0; k < 4; ++k) followed += static_cast<char>(0x40 + rng() % 16);
    const model::ModelString read = model::ReadModelString(rows, followed, 0);
    EXPECT_EQ(read.text, text);
    EXPECT_EQ(read.length, fast.size());
  }
  EXPECT_GT(compared, 150);
  EXPECT_GT(vouched, 10);
  EXPECT_GT(refused, 0);
}

// Two keys for one text and a long key: the ways to encode a long text
// multiply, but what the encoder keeps per position does not.
TEST(TextEncoder, EncodesLongTextsWithLongKeys) {
  const std::string source = "40=A\n00=A\n" + std::string("8081") + std::string(40, '8') + "=dh\n";
  const Table t = Table::Parse(source);
  const std::string text(4000, 'A');
  const Bytes bytes = EncodeString(t, text, Places(text));
  EXPECT_EQ(bytes.size(), text.size());
  EXPECT_EQ(model::ReadAllText(model::ReadTextTable(source), Str(bytes)), text);
}

TEST(TextEncoder, RefusesWhatTheTableCannotWriteNamingItsPlace) {
  const Table t = Table::Parse("41=A\n42=B\nF0=<wait>\n/FF\n3C=<\n");
  const struct {
    std::string text, place, says;
  } cases[] = {
      {"AB\xC3\xA9"
       "A",
       "1:3:", "\"\xC3\xA9\""},
      {"AB<name>A", "1:3:", "\"<name>\" (no entry has this code)"},
      {"A<wai>", "1:2:", "\"<wai>\""},
      {"AC", "1:2:", "\"C\""},
      {"A<$4>", "1:2:", "\"<$4>\" (no entry"},  // a code, but not a byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EncodeString(t, c.text, Places(c.text));
      ADD_FAILURE() << "encoded";
    } catch (const TextError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, c.place.size()), c.place) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
  // "<" that opens no code is an ordinary character, "<$41>" a byte.
  EXPECT_EQ(Str(EncodeString(t, "A<B", Places("A<B"))), "\x41\x3C\x42");
  EXPECT_EQ(Str(EncodeString(t, "<wait><$43><end>", Places("<wait><$43><end>"))), "\xF0\x43\xFF");
}

TEST(TextScripts, WriteAndReadBackEveryText) {
  // Layouts as the decoder gives them: a new line after each line break.
  const std::vector<std::string> layouts = {
      "Hello<br>\nworld<end>",
      "quote \" and back\\slash\tand tab<end>",
      "\xE3\x81\x82\xE3\x81\x84 caf\xC3\xA9<br>\n<br>\n<end>",
      "ends in a break<br>\n",
      "a line<br>\n#not a command<br>\n// nor a comment<br>\nwhen not first<$7F><end>",
      " leading and trailing spaces ",
  };
  std::vector<DecodedString> strings;
  for (std::size_t n = 0; n < layouts.size(); ++n) {
    DecodedString s;
    s.offset = 0x10 * n + 4;
    s.layout = layouts[n];
    strings.push_back(s);
  }
  ScriptHeader header;
  header.lines = {{"image", "game \"1\".bin"}, {"offset", "0x2000"}, {"table", "g.tbl"}};
  for (const bool po : {false, true}) {
    SCOPED_TRACE(po ? "po" : "txt");
    const std::string script =
        po ? WritePoScript(header, strings) : WriteTxtScript(header, strings);
    const std::vector<ScriptString> read = po ? ReadPoScript(script) : ReadTxtScript(script);
    ASSERT_EQ(read.size(), strings.size()) << script;
    for (std::size_t n = 0; n < read.size(); ++n) {
      EXPECT_EQ(read[n].index, n);
      EXPECT_EQ(read[n].offset, strings[n].offset);
      EXPECT_EQ(read[n].text, strings[n].Text()) << script;
      EXPECT_EQ(read[n].where.size(), read[n].text.size());
    }
  }
}

TEST(TextScripts, TxtRefusesAStringItCannotHold) {
  for (const std::string layout : {"#STRING 9 @0x0<end>", "// x<end>", "x<end>\r", "\r"}) {
    DecodedString s;
    s.layout = layout;
    EXPECT_THROW(WriteTxtScript({}, {s}), TextError) << layout;
    EXPECT_EQ(ReadPoScript(WritePoScript({}, {s})).at(0).text, layout);
  }
}

TEST(TextScripts, ReadTranslationsWithTheirPlaces) {
  const std::string po =
      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "#. any comment\n"
      "msgctxt \"1 @0x0010\"\n"
      "msgid \"Old<end>\"\n"
      "msgstr \"\"\n"
      "\"caf\xC3\xA9\\n\"\n"
      "\"N\\\"ew<end>\"\n"
      "\n"
      "msgctxt \"0 @0x0004\"\n"
      "msgid \"Keep<end>\"\n"
      "msgstr \"\"\n";
  const std::vector<ScriptString> read = ReadPoScript(po);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].text, "Keep<end>");  // no translation: the original
  EXPECT_EQ(read[1].text, "caf\xC3\xA9N\"ew<end>");
  // 'N' is line 10, column 2; '"' after it is the escape at column 3.
  const std::size_t n = read[1].text.find('N');
  EXPECT_EQ(read[1].where[n].line, 10u);
  EXPECT_EQ(read[1].where[n].column, 2u);
  EXPECT_EQ(read[1].where[n + 1].column, 3u);
  EXPECT_EQ(read[1].where[n + 2].column, 5u);

  const std::string txt = "// header\n#STRING 0 @0x0004\n// old\nHel\n\n// note\n  lo<end>\r\n";
  const std::vector<ScriptString> lines = ReadTxtScript(txt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Hel  lo<end>");
  EXPECT_EQ(lines[0].where[3].line, 7u);
  EXPECT_EQ(lines[0].where[3].column, 1u);
}

TEST(TextScripts, RefuseMalformedScriptsNamingLineAndColumn) {
  const struct {
    bool po;
    std::string source, problem;
  } cases[] = {
      {false, "stray\n#STRING 0 @0x0\n", "1:1: text before the first #STRING"},
      {false, "#STRING 0 @0x0\nA\n#INCLUDE x\n", "3:1: \"#INCLUDE\" is no command"},
      {false, "#STRING 1 @0x0\n", "1:9: expected #STRING 0"},
      {false, "#STRING 0 @0x0\n#STRING 0 @0x4\n", "2:9: expected #STRING 1"},
      {false, "#STRING 0 0x0\n", "1:11: a string starts with \"#STRING N @0xOFFSET\""},
      {false, "#STRING x @0x0\n", "1:9: a string starts with"},
      {false, "#STRING 0 @0xZ\n", "1:14: a string starts with"},
      {false, "#STRING 99999999999 @0x0\n", "1:"},
      {true, "msgctxt \"0 @0x0\"\nmsgid \"a\\q\"\nmsgstr \"\"\n", "2:9: \"\\q\" is no escape"},
      {true, "msgctxt \"0 @0x0\"\nmsgid \"abc\nmsgstr \"\"\n",
       "2:11: the quoted string does not end"},
      {true, "msgctxt \"0 @0x0\"\nmsgid \"a\" x\nmsgstr \"\"\n", "2:11: text after the quoted"},
      {true, "msgctxt \"0 @0x0\"\nmsgid \"a\"\nmsgid_plural \"b\"\n",
       "3:1: \"msgid_plural\" is no keyword"},
      {true, "msgctxt \"zero\"\nmsgid \"a\"\nmsgstr \"\"\n", "1:1: msgctxt is \"N @0xOFFSET\""},
      {true, "msgid \"a\"\nmsgstr \"\"\n", "1:1: an entry needs msgctxt"},
      {true, "\"a\"\n", "1:1: a quoted string with no msgctxt"},
      {true, "msgctxt \"0 @0x0\"\nmsgstr \"\"\n", "2:1: \"msgstr\" out of place"},
      {true,
       "msgctxt \"0 @0x0\"\nmsgid \"a\"\nmsgstr \"\"\nmsgctxt \"0 @0x4\"\nmsgid \"b\"\n"
       "msgstr \"\"\n",
       "4:1: string 0 is given twice"},
      {true, "msgctxt \"1 @0x0\"\nmsgid \"a\"\nmsgstr \"\"\n", "1:1: no entry for string 0"},
      {true, "msgctxt \"0 @0x0\"\nmsgid \"a\"\n", "1:1: an entry needs msgid and msgstr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      if (c.po) {
        ReadPoScript(c.source);
      } else {
        ReadTxtScript(c.source);
      }
      ADD_FAILURE() << "read";
    } catch (const TextError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, c.problem.size()), c.problem) << what;
    }
  }
}

TEST(TextPointers, TakeThePlainOffsetFormatsOnly) {
  EXPECT_EQ(PointerFormatNames(), "le16, be16, le24, be24, le32, be32");
  for (const char* mapped : {"lorom24", "hirom24"}) {
    EXPECT_NE(vokt::FindPointerFormat(mapped), nullptr) << mapped;
    EXPECT_EQ(FindPointerFormat(mapped), nullptr) << mapped;
  }
  PointerTable table;
  table.at = 1;
  table.count = 2;
  table.format = FindPointerFormat("be24");
  ASSERT_NE(table.format, nullptr);
  std::vector<std::uint8_t> block(8, 0xEE);
  EXPECT_TRUE(WritePointer(table, block, 1, 0x123456));
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0x12, 0x34, 0x56, 0xEE}));
  EXPECT_EQ(ReadPointer(table, block, 1), 0x123456u);
  EXPECT_FALSE(WritePointer(table, block, 0, 0x1000000));  // past 24 bits: nothing written
  EXPECT_EQ(block[1], 0xEE);
}

TEST(TextLines, ReportsLinesLongerThanTheBox) {
  const Table t = Table::Parse("*FD\n*FC=<nl>\n/FF\nF0=<wait>\n");
  std::vector<ScriptString> script(2);
  script[0].index = 0;
  script[0].text = "abcd<br>ab<wait>c<nl>abcde<end>";
  script[0].where = Places(script[0].text, 5);
  script[1].index = 1;
  script[1].text = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three characters, six bytes
  script[1].where = Places(script[1].text, 9);
  const std::vector<LongLine> lines = LongLines(t, script, 3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].string, 0u);
  EXPECT_EQ(lines[0].line, 1u);
  EXPECT_EQ(lines[0].characters, 4u);
  EXPECT_EQ(lines[1].line, 3u);
  EXPECT_EQ(lines[1].characters, 5u);
  EXPECT_EQ(lines[1].where.column, 22u);
  EXPECT_TRUE(LongLines(t, script, 5).empty());
}

}  // namespace
}  // namespace vokt::text
