// quorvane text dump|encode through the program, on game blocks made here:
// every table feature, with and without a pointer table (every format, and
// a base), txt and po scripts. What the program writes is read back by the
// model decoder of tests/models/text_model.h, which shares no code with it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "fixtures.h"
#include "models/text_model.h"
#include "support/shell.h"

namespace quorvane::test {
namespace {

namespace vm = vokt::model;
using namespace std::string_literals;

struct Game {
  const char* what;
  std::string table;
  std::vector<std::string> strings;  // each string's bytes
};

const Game kGames[] = {
    {"single-byte",
     "41=A\n42=B\n43=C\n44=D\n45=E\n48=H\n4C=L\n4F=O\n52=R\n57=W\n20= \n/00\n",
     {"HELLO WORLD\0"s, "ABCDE\0"s, "\0"s}},
    {"dual- and multi-character",
     "61=a\n65=e\n67=g\n68=h\n69=i\n6E=n\n72=r\n73=s\n74=t\n20= \n80=th\n81=e \n82=the \n83=ing\n"
     "84=in\n/FF\n",
     {"\x82\x73\x74\x72\x83\x81\xFF"s, "\x80\x84\x67\x73\xFF"s, "\x74\x68\x65\x20\xFF"s}},
    {"two-byte keys",
     "1500=\xE3\x81\x82\n1501=\xE3\x81\x84\n1502=\xE3\x81\x86\n1600=\xE6\xBC\xA2\n41=A\n/FFFF\n",
     {"\x15\x00\x15\x01\x41\x16\x00\xFF\xFF"s, "\x15\x02\xFF\xFF"s, "\x41\x41\xFF\xFF"s}},
    {"end tokens and control codes",
     "41=A\n42=B\n43=C\nF0=<wait>\nF1=<name>\n/FF\n/FE=<stop>\n",
     {"\x41\xF0\x42\xFF"s, "\xF1\x43\xFE"s, "\xF0\xF1\xFF"s}},
    {"line breaks",
     "41=A\n42=B\n43=C\n*FD\n*FC=<nl>\n/FF\n",
     {"\x41\xFD\x42\xFC\x43\xFF"s, "\x41\x42\xFD\xFF"s, "\xFC\xFD\x43\xFF"s}},
    {"uncovered bytes",
     "41=A\n42=B\n1500=x\n/FF\n",
     {"\x41\x99\x42\xFF"s, "\x15\x41\x7F\xFF"s, "\x00\x41\xFF"s}},
};

struct Layout {
  const char* format;  // "" for no pointer table
  unsigned width;
  bool big_endian;
  std::uint64_t base;
};

const Layout kLayouts[] = {
    {"", 0, false, 0},         {"le16", 2, false, 0},
    {"be16", 2, true, 0x8000}, {"le24", 3, false, 0xC00000},
    {"be24", 3, true, 0x10},   {"le32", 4, false, 0x80000000},
    {"be32", 4, true, 0x1000},
};

// Bytes of other data around the strings: before the pointer table, and
// after the last string.
const std::string kBefore = "\xAA\xBB";
const std::string kAfter = "\x01\x02\x03";

std::string Pointer(const Layout& l, std::uint64_t value) {
  std::string bytes;
  for (unsigned i = 0; i < l.width; ++i) {
    const unsigned shift = 8 * (l.big_endian ? l.width - 1 - i : i);
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes;
}

// The block: without a pointer table the strings alone; with one, other
// data, the table (pointing at the strings in reverse order, so that
// pointer order is not block order), the strings and more data.
std::string MakeBlock(const Game& g, const Layout& l) {
  std::string strings;
  std::vector<std::size_t> at;
  if (!*l.format) {
    for (const std::string& s : g.strings) strings += s;
    return strings;
  }
  const std::size_t first = kBefore.size() + g.strings.size() * l.width;
  std::vector<std::uint64_t> offsets(g.strings.size());
  for (std::size_t n = g.strings.size(); n-- > 0;) {
    offsets[n] = first + strings.size();
    strings += g.strings[n];
  }
  std::string block = kBefore;
  for (const std::uint64_t o : offsets) block += Pointer(l, o + l.base);
  return block + strings + kAfter;
}

vm::ModelPointers ModelLayout(const Game& g, const Layout& l) {
  vm::ModelPointers p;
  p.given = *l.format != 0;
  p.at = kBefore.size();
  p.count = g.strings.size();
  p.width = l.width;
  p.big_endian = l.big_endian;
  p.base = l.base;
  return p;
}

std::vector<std::string> PointerArgs(const Game& g, const Layout& l) {
  if (!*l.format) return {};
  return {"--pointers", "0x2," + std::to_string(g.strings.size()) + "," + l.format + ",0x" + [&] {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(l.base));
            return std::string(hex);
          }()};
}

// The texts of a txt script, read as the format describes it.
std::vector<std::string> TxtTexts(const std::string& script) {
  std::vector<std::string> texts;
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("//", 0) == 0) continue;
    if (line.rfind("#STRING ", 0) == 0) {
      texts.emplace_back();
    } else if (!texts.empty()) {
      texts.back() += line;
    }
  }
  return texts;
}

// An edit of a string: its pieces in reverse order (uncovered bytes left
// out, the end token kept last), then its first piece once more.
std::string Edited(const vm::ModelString& s) {
  std::vector<std::string> body;
  std::string end;
  for (const vm::TextPiece& p : s.pieces) {
    if (p.kind == '/') end = p.text;
    if (p.kind == '=' || p.kind == '*') body.push_back(p.text);
  }
  if (body.empty()) return s.text;
  std::string text;
  for (auto it = body.rbegin(); it != body.rend(); ++it) text += *it;
  return text + body.front() + end;
}

std::string TxtScript(const std::vector<std::string>& texts) {
  std::string script = "// written by the test\n";
  for (std::size_t n = 0; n < texts.size(); ++n) {
    script += "#STRING " + std::to_string(n) + " @0x0\n// the old text\n" + texts[n] + "\n\n";
  }
  return script;
}

std::string PoQuote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string PoScript(const std::vector<std::string>& originals,
                     const std::vector<std::string>& texts) {
  std::string script = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  for (std::size_t n = 0; n < texts.size(); ++n) {
    script += "\nmsgctxt \"" + std::to_string(n) + " @0x0\"\nmsgid " + PoQuote(originals[n]) +
              "\nmsgstr " + (texts[n] == originals[n] ? "\"\"" : PoQuote(texts[n])) + "\n";
  }
  return script;
}

using Text = QuorvaneTest;

TEST_F(Text, DumpsAndEncodesEveryFeatureInEveryLayout) {
  for (const Game& g : kGames) {
    const auto rows = vm::ReadTextTable(g.table);
    WriteFile(At("g.tbl"), g.table);
    for (const Layout& l : kLayouts) {
      const std::string block = MakeBlock(g, l);
      const auto p = ModelLayout(g, l);
      const std::vector<vm::ModelString> before = vm::ReadModelBlock(rows, block, p);
      ASSERT_EQ(before.size(), g.strings.size()) << g.what;
      // The block packed at 0x40 of an image, among other bytes.
      WriteFile(At("game.bin"), std::string(0x40, '\x5A') +
                                    PackWith(block, vokt::PackMode::Greedy) +
                                    std::string(0x10, '\x5A'));
      for (const std::string format : {"txt", "po"}) {
        SCOPED_TRACE(std::string(g.what) + ", " + (*l.format ? l.format : "no pointers") + ", " +
                     format);
        const std::string script = "s." + format;
        const std::vector<std::string> pointers = PointerArgs(g, l);
        std::vector<std::string> dump{"text",  "dump", "game.bin", "40", "--table",
                                      "g.tbl", "-o",   script,     "-f"};
        dump.insert(dump.end(), pointers.begin(), pointers.end());
        Ran r = Q(dump);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("dumped " + std::to_string(g.strings.size()) + " strings"),
                  std::string::npos)
            << r.out;
        const std::string dumped = ReadFile(At(script));
        std::vector<std::string> originals;
        for (const auto& s : before) originals.push_back(s.text);
        if (format == "txt") {
          EXPECT_EQ(TxtTexts(dumped), originals) << dumped;
        }
        if (format == "po") {
          EXPECT_NE(dumped.find("msgctxt \"" + std::to_string(g.strings.size() - 1) + " @0x"),
                    std::string::npos)
              << dumped;
        }

        // Unchanged, the script gives the block back byte for byte.
        std::vector<std::string> encode{"text",     "encode", script, "--table",  "g.tbl", "--into",
                                        "game.bin", "0x40",   "-o",   "same.bin", "-f"};
        encode.insert(encode.end(), pointers.begin(), pointers.end());
        r = Q(encode);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(At("same.bin")), block);

        // Edited (all but string 0), it gives a block that reads back as
        // the edits, string 0 keeping its bytes, the other data in place.
        std::vector<std::string> texts = originals;
        for (std::size_t n = 1; n < texts.size(); ++n) texts[n] = Edited(before[n]);
        WriteFile(At(script), format == "txt" ? TxtScript(texts) : PoScript(originals, texts));
        encode[9] = "new.bin";
        r = Q(encode);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string made = ReadFile(At("new.bin"));
        const std::vector<vm::ModelString> after = vm::ReadModelBlock(rows, made, p);
        ASSERT_EQ(after.size(), texts.size());
        for (std::size_t n = 0; n < texts.size(); ++n) {
          EXPECT_EQ(after[n].text, texts[n]) << n;
          if (n > 0) {
            EXPECT_LE(after[n].length, vm::ShortestEncodingLength(rows, texts[n])) << n;
          }
        }
        EXPECT_EQ(made.substr(after[0].offset, after[0].length), g.strings[0]);
        if (*l.format) {
          EXPECT_EQ(made.substr(0, kBefore.size()), kBefore);
          std::size_t end = 0;
          for (const auto& s : after) end = std::max(end, s.offset + s.length);
          EXPECT_EQ(made.substr(end), kAfter) << "the data after the strings follows them";
        }
      }
    }
  }
}

TEST_F(Text, DumpsRawBytesAndEncodesWithoutAnOldBlock) {
  const Game& g = kGames[1];
  const auto rows = vm::ReadTextTable(g.table);
  WriteFile(At("g.tbl"), g.table);
  const Layout& l = kLayouts[2];  // be16, base 0x8000
  const std::string block = MakeBlock(g, l);
  WriteFile(At("raw.bin"), "xyz" + block + "tail");
  const std::vector<std::string> pointers = PointerArgs(g, l);
  std::vector<std::string> dump{
      "text", "dump", "raw.bin", "3", "--raw", std::to_string(block.size()), "--table", "g.tbl"};
  dump.insert(dump.end(), pointers.begin(), pointers.end());
  Ran r = Q(dump);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> texts = TxtTexts(r.out);
  ASSERT_EQ(texts.size(), g.strings.size()) << r.out;
  WriteFile(At("s.txt"), r.out);

  // Without --into: bytes before the table are zero, the strings follow it.
  std::vector<std::string> encode{"text", "encode", "s.txt", "--table", "g.tbl", "-o", "b.bin"};
  encode.insert(encode.end(), pointers.begin(), pointers.end());
  r = Q(encode);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string made = ReadFile(At("b.bin"));
  EXPECT_EQ(made.substr(0, 2), std::string(2, '\0'));
  const auto after = vm::ReadModelBlock(rows, made, ModelLayout(g, l));
  ASSERT_EQ(after.size(), texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(after[n].text, texts[n]);
  EXPECT_EQ(after[0].offset, 2 + 2 * texts.size());
}

TEST_F(Text, EncodesShorterThanGreedyLongestMatch) {
  // Greedy takes "ab" then "c" and "d"; the shortest is "a" then "bcd".
  const std::string table = "61=a\n62=b\n63=c\n64=d\n80=ab\n81=bcd\n/FF\n";
  const auto rows = vm::ReadTextTable(table);
  WriteFile(At("g.tbl"), table);
  const std::vector<std::string> texts = {"abcd<end>", "abcdabcd<end>", "dabcda<end>"};
  WriteFile(At("s.txt"), TxtScript(texts));
  const Ran r = Q({"text", "encode", "s.txt", "--table", "g.tbl", "-o", "b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto after = vm::ReadModelBlock(rows, ReadFile(At("b.bin")), {});
  ASSERT_EQ(after.size(), texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    SCOPED_TRACE(texts[n]);
    EXPECT_EQ(after[n].text, texts[n]);
    EXPECT_EQ(after[n].length, vm::ShortestEncodingLength(rows, texts[n]));
    EXPECT_LT(after[n].length, vm::GreedyEncodingLength(rows, texts[n]));
  }
}

TEST_F(Text, RefusalsNameLineAndColumnAndWriteNothing) {
  WriteFile(At("g.tbl"), "41=A\n42=B\nF0=<wait>\n*FD\n/FF\n");
  WriteFile(At("bad.tbl"), "41=A\n4=B\n");
  WriteFile(At("img.bin"),
            std::string(0x10, '\0') + PackWith("\x41\xFF\x42\xFF", vokt::PackMode::Greedy));
  const struct {
    const char* what;
    std::string file, script;
    std::vector<std::string> more;
    std::string says;
  } cases[] = {
      {"a character the table lacks",
       "s.txt",
       "#STRING 0 @0x0\nAB\nA\xC3\xA9<end>\n",
       {},
       "s.txt:3:2: the table cannot encode \"\xC3\xA9\""},
      {"a code the table lacks",
       "s.txt",
       "#STRING 0 @0x0\n// <name>\nA<name><end>\n",
       {},
       "s.txt:3:2: the table cannot encode \"<name>\""},
      {"a second string at fault too",
       "s.txt",
       "#STRING 0 @0x0\nC<end>\n#STRING 1 @0x2\nB<wai><end>\n",
       {},
       "s.txt:4:2:"},
      {"an unknown command",
       "s.txt",
       "#STRING 0 @0x0\nA<end>\n#JMP $20\n",
       {},
       "s.txt:3:1: \"#JMP\" is no command"},
      {"a PO entry",
       "s.po",
       "msgctxt \"0 @0x0\"\nmsgid \"A<end>\"\nmsgstr \"A\"\n\"BZ<end>\"\n",
       {},
       "s.po:4:3: the table cannot encode \"Z\""},
      {"a string the table cannot end",
       "s.txt",
       "#STRING 0 @0x0\nA\n#STRING 1 @0x2\nB<end>\n",
       {},
       "s.txt:1:1: string 0 would read back as \"AB<end>\""},
      {"more strings than pointers",
       "s.txt",
       "#STRING 0 @0x0\nA<end>\n#STRING 1 @0x2\nB<end>\n",
       {"--pointers", "0,1,le16"},
       "the script has 2 strings, the pointer table 1"},
      {"a bad table",
       "s.txt",
       "#STRING 0 @0x0\nA<end>\n",
       {"bad.tbl"},
       "bad.tbl:2:1: the key has 1 hex digits"},
      {"pointers out of reach",
       "s.txt",
       "#STRING 0 @0x0\nA<end>\n",
       {"--pointers", "0,1,le16,0xFFFF"},
       "s.txt:1:1: string 0 at 0x0002 is out of reach"},
      {"a pointer table past any block",
       "s.txt",
       "#STRING 0 @0x0\nA<end>\n",
       {"--pointers", "FFFFFFFFFFFFFFF0,1,le16"},
       "would make a block of more than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At(c.file), c.script);
    // A lone name in `more` is the table to use instead.
    const bool table = c.more.size() == 1;
    std::vector<std::string> args{"text", "encode", c.file, "--table", table ? c.more[0] : "g.tbl",
                                  "-o",   "out.bin"};
    if (!table) args.insert(args.end(), c.more.begin(), c.more.end());
    const Ran r = Q(args);
    EXPECT_TRUE(Refused(r, c.says));
    EXPECT_FALSE(Exists(At("out.bin")));
  }
  // A table at fault refuses the dump too, and its script is not written.
  const Ran r = Q({"text", "dump", "img.bin", "10", "--table", "bad.tbl", "-o", "d.txt"});
  EXPECT_TRUE(Refused(r, "bad.tbl:2:1:"));
  EXPECT_FALSE(Exists(At("d.txt")));
}

TEST_F(Text, RefusesCommandLinesThatMakeNoSense) {
  WriteFile(At("g.tbl"), "41=A\n/FF\n");
  WriteFile(At("img.bin"), PackWith("\x41\xFF", vokt::PackMode::Greedy));
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"text", "dump", "img.bin", "0", "--table", "g.tbl", "--pointers", "0,1"},
       "AT,COUNT,FORMAT"},
      {{"text", "dump", "img.bin", "0", "--table", "g.tbl", "--pointers", "0,1,le17"},
       "le16, be16, le24, be24, le32, be32"},
      {{"text", "dump", "img.bin", "0", "--table", "g.tbl", "--format", "csv"}, "txt or po"},
      {{"text", "dump", "img.bin", "0"}, "--table"},
      {{"text", "encode", "s.txt", "--table", "g.tbl", "--into", "img.bin"}, "--into"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A line over --max-line refuses the script like text the table cannot
// encode: every problem named with its string, line and place, in the
// script's order, all but the last as notes; nothing written. Codes show no
// characters, and a line of exactly N is fine.
TEST_F(Text, RefusesLinesLongerThanTheTextBox) {
  WriteFile(At("g.tbl"), "41=A\n42=B\nF0=<wait>\n*FD\n/FF\n");
  const std::string two_long =
      "#STRING 0 @0x0\nAAAA<br>\nAB<wait>B<end>\n#STRING 1 @0x0\nAAAAA\n<end>\n";
  const struct {
    std::string max, script;
    std::vector<std::string> says;  // in this order on standard error
    std::string not_said;
  } cases[] = {
      {"3",
       two_long,
       {"s.txt:2:1: line 1 of string 0 has 4 characters, more than 3 (--max-line)",
        "s.txt:5:1: line 1 of string 1 has 5 characters, more than 3"},
       "line 2 of string 0"},  // "AB<wait>B": 3
      {"4", two_long, {"s.txt:5:1: line 1 of string 1 has 5 characters, more than 4"}, "string 0"},
      // Beside a character the table cannot encode, both, by place.
      {"4",
       "#STRING 0 @0x0\nAAAAAA<br>AC<end>\n",
       {"s.txt:2:1: line 1 of string 0 has 6 characters", "s.txt:2:12: the table cannot encode"},
       "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " --max-line " + c.max);
    WriteFile(At("s.txt"), c.script);
    const Ran r =
        Q({"text", "encode", "s.txt", "--table", "g.tbl", "-o", "b.bin", "--max-line", c.max});
    EXPECT_EQ(r.status, 1) << r.err;
    std::size_t at = 0;
    for (const std::string& said : c.says) {
      at = r.err.find(said, at);
      EXPECT_NE(at, std::string::npos) << said << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find(c.not_said), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(At("b.bin")));
  }
  // The longest line fits: the block is written.
  WriteFile(At("s.txt"), two_long);
  const Ran r =
      Q({"text", "encode", "s.txt", "--table", "g.tbl", "-o", "b.bin", "--max-line", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(At("b.bin")),
            "AAAA\xFD"
            "AB\xF0"
            "B\xFF"
            "AAAAA\xFF");
}

// Under --json the report holds what was read and written and the sizes.
TEST_F(Text, TheJsonReportHoldsTheSizes) {
  WriteFile(At("g.tbl"), "41=A\n42=B\nF0=<wait>\n*FD\n/FF\n");
  const std::string script =
      "#STRING 0 @0x0\nAAAA<br>\nAB<wait>B<end>\n#STRING 1 @0x0\nAAAAA\n<end>\n";
  WriteFile(At("s.txt"), script);
  const Ran r = Q(
      {"text", "encode", "s.txt", "--table", "g.tbl", "-o", "b.bin", "--max-line", "5", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const std::string block = ReadFile(At("b.bin"));
  EXPECT_EQ(j.value("output", ""), "b.bin");
  EXPECT_EQ(j.value("strings", 0), 2);
  EXPECT_EQ(j.value("script_size", std::size_t{0}), script.size());
  EXPECT_EQ(j.value("block_size", std::size_t{0}), block.size());
  EXPECT_EQ(j.value("max_line", 0), 5);

  const Ran d = Q({"text", "dump", "b.bin", "0", "--raw", std::to_string(block.size()), "--table",
                   "g.tbl", "-o", "d.po", "--json"});
  ASSERT_EQ(d.status, 0) << d.err;
  const nlohmann::json k = nlohmann::json::parse(d.out);
  EXPECT_EQ(k.value("format", ""), "po");
  EXPECT_EQ(k.value("strings", 0), 2);
  EXPECT_EQ(k.value("block_size", std::size_t{0}), block.size());
  EXPECT_EQ(k.value("script_size", std::size_t{0}), ReadFile(At("d.po")).size());
  EXPECT_TRUE(k.value("raw", false));
}

}  // namespace
}  // namespace quorvane::test

namespace quorvane::test {
namespace {

// The README's walk through the text tools on the shipped text sample: each
// "$ " line run as printed (in a folder of its own, the samples copied from
// the source tree), its output, standard error included, as printed; a file
// the walk shows with "$ cat" is written from what it shows first.
TEST_F(QuorvaneTest, TheReadmeWalkThroughOfTextIsWhatItDoes) {
  if (UnderLauncher()) GTEST_SKIP() << "the shell runs the program itself, not through Wine";
  const std::string readme = ReadFile(std::string(VOKT_SAMPLES_DIR) + "/../README.md");
  const std::string start = "```text\n$ cp samples/marrowfen-text.bin samples/marrowfen.tbl";
  const std::size_t from = readme.find(start);
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = readme.find("```\n", from + 8);
  std::istringstream in(readme.substr(from + 8, to - from - 8));
  std::vector<std::pair<std::string, std::string>> steps;  // command, output
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$ ", 0) == 0) {
      steps.push_back({line.substr(2), ""});
    } else {
      ASSERT_FALSE(steps.empty()) << line;
      steps.back().second += line + "\n";
    }
  }
  ASSERT_GE(steps.size(), 7u);
  vokt::test::ShellSetup setup;
  setup.cwd = dir.path();
  const char* exe = std::getenv("QUORVANE_EXE");
  setup.quorvane = exe != nullptr && *exe != '\0' ? exe : QUORVANE_EXE_DEFAULT;
  for (auto [command, output] : steps) {
    SCOPED_TRACE(command);
    if (command.rfind("cat ", 0) == 0) WriteFile(At(command.substr(4)), output);
    for (std::size_t at = 0; (at = command.find("samples/", at)) != std::string::npos;) {
      command.replace(at, 8, std::string(VOKT_SAMPLES_DIR) + "/");
      at += std::string(VOKT_SAMPLES_DIR).size() + 1;
    }
    const vokt::test::ShellResult r = vokt::test::RunShell(
        "quorvane() { \"$QUORVANE\" \"$@\"; }\n{ " + command + "\n} 2>&1", setup);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, output);
  }
}

}  // namespace
}  // namespace quorvane::test
