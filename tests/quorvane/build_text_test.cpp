// quorvane build with scripts as inputs: fifty text streams of a made-up
// game, each a block of strings behind a pointer table, dumped with
// `quorvane text dump`, edited, and built back: what grew moves and its
// pointer follows, a one-line edit rebuilds from the cache, and a script at
// fault stops the build with its line and column, writing nothing.
#include <nlohmann/json.hpp>

#include <sstream>

#include "fixtures.h"
#include "models/text_model.h"

namespace quorvane::test {
namespace {

namespace vm = vokt::model;

// The streams fill 50 slots of 0x200 bytes from 0x1000, so they end at 0x7400, below the free
// space at 0x8000. The pointer table takes 200 bytes from 0x100 and ends before the first stream.
// The manifest written in SetUp repeats kFree and kSize as literals, so change them together.
constexpr int kScripts = 50;
constexpr std::size_t kFirst = 0x1000, kSpacing = 0x200, kFree = 0x8000, kSize = 0x10000;
constexpr std::size_t kPointers = 0x100;  // le32 pointers to the streams

const std::string kTable =
    "61=a\n62=b\n63=c\n64=d\n65=e\n66=f\n67=g\n68=h\n69=i\n6B=k\n6C=l\n6D=m\n6E=n\n6F=o\n"
    "70=p\n72=r\n73=s\n74=t\n75=u\n77=w\n79=y\n20= \n2E=.\n80=th\n81=e \n82=in\n/00\n";

// The same seed and count give the same text, so a test can recompute a string instead of storing
// it.
std::string Words(int seed, int count) {
  static const char* const words[] = {"the",  "ferry", "rain",  "lantern", "marsh", "bell",
                                      "thin", "reed",  "north", "water",   "light", "eel"};
  std::string text;
  std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 11u;
  for (int w = 0; w < count; ++w) {
    x = x * 1103515245u + 12345u;
    if (w > 0) text += ' ';
    // The index comes from the upper bits, as the low bits of such a generator repeat after a
    // short period.
    text += words[(x >> 16) % 12];
  }
  return text + ".";
}

// The block of script k: three le16 pointers, then its strings, each a byte
// per character (the table's dual characters are left to the encoder).
std::string Block(int k) {
  std::string strings;
  std::string table;
  for (int n = 0; n < 3; ++n) {
    // Offsets count from the start of the block, and the three pointers take 6 bytes, so the first
    // string is at 6, stored as 06 00.
    const std::size_t at = 6 + strings.size();
    table += static_cast<char>(at & 0xFF);
    table += static_cast<char>(at >> 8);
    // String n of script k has seed 3k + n and 4 + n words: string 0 of script 7 is Words(21, 4).
    strings += Words(k * 3 + n, 4 + n);
    strings += '\0';
  }
  return table + strings;
}

std::string Le32(std::size_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::size_t ReadLe32(const std::string& image, std::size_t at) {
  std::size_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(image[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string Name(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "s%02d.txt", k);
  return name;
}

// The script with text line `line` (its first text line of string n)
// replaced; and the number of that line in the file.
std::string ReplaceText(const std::string& script, int string, const std::string& text,
                        std::size_t* number = nullptr) {
  std::istringstream in(script);
  std::string line, out;
  std::size_t count = 0;
  int current = -1;
  bool done = false;
  while (std::getline(in, line)) {
    ++count;
    if (line.rfind("#STRING ", 0) == 0) current = std::stoi(line.substr(8));
    // Commands, comments and blank lines are passed over, and `done` keeps any further text lines
    // of the same string as they were.
    const bool text_line =
        current == string && !done && !line.empty() && line[0] != '#' && line.rfind("//", 0) != 0;
    if (text_line) {
      line = text;
      done = true;
      if (number) *number = count;
    }
    out += line + "\n";
  }
  return out;
}

class BuildText : public QuorvaneTest {
 protected:
  void SetUp() override {
    // The filler is not zero, so bytes outside the streams and pointers stand apart from real zero
    // bytes.
    std::string image(kSize, '\xEE');
    for (int k = 0; k < kScripts; ++k) {
      const std::size_t offset = kFirst + kSpacing * static_cast<std::size_t>(k);
      const std::string stream = PackWith(Block(k), vokt::PackMode::Greedy);
      // A stream that outgrew its slot would be overwritten by the next one.
      ASSERT_LT(stream.size(), kSpacing);
      image.replace(offset, stream.size(), stream);
      image.replace(kPointers + 4 * static_cast<std::size_t>(k), 4, Le32(offset));
    }
    base = image;
    WriteFile(At("base.bin"), base);
    WriteFile(At("game.tbl"), kTable);
    std::string manifest =
        "base = \"base.bin\"\noutput = \"out/new.bin\"\n"
        "\n[[free]]\nstart = 0x8000\nend = 0x10000\n";
    for (int k = 0; k < kScripts; ++k) {
      const std::size_t offset = kFirst + kSpacing * static_cast<std::size_t>(k);
      char hex[64];
      std::snprintf(hex, sizeof hex, "0x%zX", offset);
      // The dump and the manifest entry below must name the same table, offset and pointer format,
      // or the script would not build back into the block it came from.
      const Ran r = Q({"text", "dump", "base.bin", hex, "--table", "game.tbl", "--pointers",
                       "0,3,le16", "-o", Name(k), "-q"});
      ASSERT_EQ(r.status, 0) << r.err;
      // The pointer's place is written in decimal: for script 7 it is 256 + 28 = 284.
      manifest += "\n[[stream]]\noffset = " + std::string(hex) + "\ninput = \"" + Name(k) +
                  "\"\ntext = { table = \"game.tbl\", pointers = { at = 0, count = 3, format = "
                  "\"le16\" } }\npointers = [ { at = " +
                  std::to_string(kPointers + 4 * static_cast<std::size_t>(k)) +
                  ", format = \"le32\" } ]\n";
    }
    WriteFile(At("m.toml"), manifest);
  }

  // The strings of the block of the stream at `offset` of the image.
  std::vector<std::string> Strings(const std::string& image, std::size_t offset) {
    const std::string block = UnpackAt(image, offset).plain;
    vm::ModelPointers p;
    p.given = true;
    p.count = 3;
    std::vector<std::string> texts;
    for (const auto& s : vm::ReadModelBlock(vm::ReadTextTable(kTable), block, p)) {
      texts.push_back(s.text);
    }
    return texts;
  }

  std::string base;
};

TEST_F(BuildText, FiftyScriptsBuildMoveRepointAndRebuildFromTheCache) {
  // Script 7 grows well past its room; script 20 changes a word.
  const std::string grown = Words(700, 60) + "<end>";
  WriteFile(At(Name(7)), ReplaceText(ReadFile(At(Name(7))), 1, grown));
  const std::string small = Words(2000, 2) + "<end>";
  // String 2 had six words and now has two, so this stream should stay in its slot while script 7
  // moves.
  WriteFile(At(Name(20)), ReplaceText(ReadFile(At(Name(20))), 2, small));

  Ran r = Q({"build", "m.toml", "--json", "--depfile", "out/new.d"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["moved"], 1) << j.dump(1);
  EXPECT_EQ(j["streams"][7]["moved"], true);
  const std::size_t moved_to = j["streams"][7]["new_offset"];
  EXPECT_GE(moved_to, kFree);
  const std::string out = ReadFile(At("out/new.bin"));
  EXPECT_EQ(ReadLe32(out, kPointers + 4 * 7), moved_to) << "the pointer follows the stream";
  const std::vector<std::string> seven = Strings(out, moved_to);
  ASSERT_EQ(seven.size(), 3u);
  EXPECT_EQ(seven[1], grown);
  EXPECT_EQ(seven[0], Words(21, 4) + "<end>");
  EXPECT_EQ(Strings(out, kFirst + kSpacing * 20).at(2), small);
  // The first script, the one just before edited script 20, and the last.
  for (const int k : {0, 19, 49}) {
    SCOPED_TRACE(k);
    const std::size_t offset = kFirst + kSpacing * static_cast<std::size_t>(k);
    EXPECT_EQ(UnpackAt(out, offset).plain, Block(k)) << "an unchanged script keeps its block";
  }
  const std::string depfile = ReadFile(At("out/new.d"));
  EXPECT_NE(depfile.find("game.tbl"), std::string::npos) << depfile;
  EXPECT_NE(depfile.find("s49.txt"), std::string::npos) << depfile;

  // A one-line edit: that stream alone is packed again.
  const std::string edit = Words(3300, 3) + "<end>";
  WriteFile(At(Name(33)), ReplaceText(ReadFile(At(Name(33))), 0, edit));
  r = Q({"build", "m.toml", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  j = nlohmann::json::parse(r.out);
  // Scripts 7 and 20 count as cached too, since their edits were already built in the first run.
  EXPECT_EQ(j["from_cache"], kScripts - 1);
  EXPECT_EQ(j["streams"][33]["from_cache"], false);
  // The offset is taken from the report, so the check does not depend on whether the stream stayed
  // in place.
  const std::size_t at33 = j["streams"][33]["new_offset"];
  EXPECT_EQ(Strings(ReadFile(At("out/new.bin")), at33).at(0), edit);
}

TEST_F(BuildText, ScriptsAtFaultAreProblemsWithLineAndColumnAndNothingIsWritten) {
  std::size_t bad_char = 0, bad_command = 0;
  WriteFile(At(Name(40)), ReplaceText(ReadFile(At(Name(40))), 1, "the Quay<end>", &bad_char));
  // The new line starts with '#', so it is read as a command and not as text.
  WriteFile(At(Name(41)), ReplaceText(ReadFile(At(Name(41))), 0, "#JMP 20", &bad_command));
  WriteFile(At("bad.tbl"), kTable + "4=x\n");
  std::string manifest = ReadFile(At("m.toml"));
  // The last match belongs to script 49, so one stream alone uses the bad table and the other two
  // faults are still found with the good one. The 18 characters replaced are exactly the old
  // setting.
  const std::size_t last = manifest.rfind("table = \"game.tbl\"");
  manifest.replace(last, 18, "table = \"bad.tbl\"");
  WriteFile(At("m.toml"), manifest);

  const Ran r = Q({"build", "m.toml", "--depfile", "out/new.d"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  for (const std::string& says :
       {"\"s40.txt\" line " + std::to_string(bad_char) +
            ", column 5: the table cannot encode \"Q\"",
        "\"s41.txt\" line " + std::to_string(bad_command) + ", column 1: \"#JMP\" is no command",
        std::string("\"bad.tbl\" line 28, column 1: the key has 1 hex digits"),
        std::string("3 problems")}) {
    EXPECT_NE(r.err.find(says), std::string::npos) << says << "\n" << r.err;
  }
  // No build has succeeded in this directory before, so a missing "out" shows that neither the
  // image nor the depfile was written.
  EXPECT_FALSE(Exists(At("out")));
}

}  // namespace
}  // namespace quorvane::test
