// The game-text calls of <vokt_text.h> through the shared library, as other
// programs link them: the table read, a block dumped and encoded again, and
// the refusals with their places, on a small table whose shortest encodings
// are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vokt_text.h"

namespace {

const std::string kTable = "41=A\n42=B\n80=AB\n/FF\n";

struct Made {
  int status = -1;
  std::vector<unsigned char> bytes;
  std::vector<vokt_text_problem> problems;
  size_t count = 0;
};

vokt_text_table* Table(const std::string& text) {
  vokt_text_table* table = nullptr;
  EXPECT_EQ(vokt_text_table_read(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                 &table, nullptr),
            VOKT_TEXT_OK);
  return table;
}

Made Encode(const vokt_text_table* table, const std::string& script,
            const vokt_text_pointers* pointers = nullptr, size_t cap = 4) {
  Made m;
  m.problems.resize(cap);
  vokt_text_problems problems{m.problems.data(), cap, 99};
  vokt_text_bytes block{nullptr, 7};
  m.status =
      vokt_text_encode(table, reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                       VOKT_SCRIPT_TXT, pointers, nullptr, 0, &block, &problems);
  m.bytes.assign(block.data, block.data + block.size);
  m.count = problems.count;
  vokt_text_free(&block);
  EXPECT_EQ(block.data, nullptr);
  return m;
}

TEST(CText, EncodesTheShortestBytesAndDumpsThemBack) {
  vokt_text_table* table = Table(kTable);
  ASSERT_NE(table, nullptr);
  struct Case {
    const char* script;
    std::vector<unsigned char> block;
  } cases[] = {
      {"#STRING 0 @0x0000\nABA<end>\n", {0x80, 0x41, 0xFF}},
      {"#STRING 0 @0x0000\nBA\nB<end>\n#STRING 1 @0x0003\n<$07><end>\n",
       {0x42, 0x80, 0xFF, 0x07, 0xFF}},
  };
  for (const Case& c : cases) {
    const Made m = Encode(table, c.script);
    EXPECT_EQ(m.status, VOKT_TEXT_OK) << c.script;
    EXPECT_EQ(m.count, 0u) << c.script;
    EXPECT_EQ(m.bytes, c.block) << c.script;
    // Dumped again, the block encodes to itself.
    vokt_text_bytes script{nullptr, 0};
    ASSERT_EQ(vokt_text_dump(table, c.block.data(), c.block.size(), nullptr, VOKT_SCRIPT_TXT,
                             "image: x\n", 9, &script, nullptr),
              VOKT_TEXT_OK);
    const std::string text(reinterpret_cast<const char*>(script.data), script.size);
    vokt_text_free(&script);
    EXPECT_EQ(text.rfind("// image: x\n", 0), 0u) << text;
    EXPECT_EQ(Encode(table, text).bytes, c.block) << text;
  }
  vokt_text_table_free(table);
}

TEST(CText, RewritesAPointerTable) {
  vokt_text_table* table = Table(kTable);
  const vokt_text_pointers pointers{0, 0x10, 2, "be16"};
  const Made m =
      Encode(table, "#STRING 0 @0x0004\nAB<end>\n#STRING 1 @0x0006\nB<end>\n", &pointers);
  ASSERT_EQ(m.status, VOKT_TEXT_OK);
  EXPECT_EQ(m.bytes, (std::vector<unsigned char>{0x00, 0x14, 0x00, 0x16, 0x80, 0xFF, 0x42, 0xFF}));
  vokt_text_table_free(table);
}

TEST(CText, RefusalsNameTheirPlacesAndMakeNothing) {
  // A table with two bad lines: both counted, only as many as given written.
  vokt_text_table* table = reinterpret_cast<vokt_text_table*>(&table);
  vokt_text_problem one{};
  vokt_text_problems problems{&one, 1, 0};
  const std::string bad = "41=A\n4=B\nZZ=C\n";
  EXPECT_EQ(vokt_text_table_read(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(),
                                 &table, &problems),
            VOKT_TEXT_BAD_TABLE);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(problems.count, 2u);
  EXPECT_EQ(one.line, 2u);
  EXPECT_EQ(one.column, 1u);
  EXPECT_NE(std::strstr(one.message, "hex digits"), nullptr) << one.message;

  table = Table(kTable);
  const Made m = Encode(table, "#STRING 0 @0x0000\nAqB<end>\n");
  EXPECT_EQ(m.status, VOKT_TEXT_BAD_SCRIPT);
  EXPECT_TRUE(m.bytes.empty());
  ASSERT_EQ(m.count, 1u);
  EXPECT_EQ(m.problems[0].line, 2u);
  EXPECT_EQ(m.problems[0].column, 2u);
  EXPECT_STREQ(m.problems[0].message, "the table cannot encode \"q\"");

  const vokt_text_pointers unknown{0, 0, 1, "le12"};
  EXPECT_EQ(Encode(table, "", &unknown).status, VOKT_TEXT_BAD_ARGUMENT);
  EXPECT_EQ(Encode(nullptr, "").status, VOKT_TEXT_BAD_ARGUMENT);
  const unsigned char block[] = {0x41};
  const vokt_text_pointers outside{4, 0, 1, "le16"};
  vokt_text_bytes script{nullptr, 0};
  EXPECT_EQ(
      vokt_text_dump(table, block, 1, &outside, VOKT_SCRIPT_TXT, nullptr, 0, &script, nullptr),
      VOKT_TEXT_BAD_BLOCK);
  EXPECT_EQ(script.data, nullptr);
  EXPECT_STRNE(vokt_text_status_text(VOKT_TEXT_BAD_SCRIPT), vokt_text_status_text(12345));
  vokt_text_table_free(table);
}

}  // namespace
