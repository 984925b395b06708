// Offset texts as users type them: which are taken, as what, and how a
// refusal names the text.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "text/hex_text.h"
#include "text/wording.h"

namespace vokt {
namespace {

// The result is compared as 32 unsigned bits, so a text with the top bit set and a negative one
// can mean the same offset. "-$1" wraps to FFFFFFFF, and "-$FFFFFFFF" wraps round to 1.
TEST(HexTextToInt, AcceptsPlainDigitsAndTheDollarForm) {
  const struct {
    std::string text;
    std::uint32_t value;
  } cases[] = {
      {"1a", 26},
      {"001A", 26},
      {"$1A", 26},
      {"+$1A", 26},
      {" $1A", 26},
      {"\t $1a", 26},
      {"000000001A", 26},
      {"DFC4", 57284},
      {"0", 0},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"80000000", 0x80000000u},
      {"-$1", 0xFFFFFFFFu},
      {"-$FFFFFFFF", 1},
      {"-$0", 0},
      {std::string(200, '0') + "7", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<std::uint32_t>(HexTextToInt(c.text)), c.value);
  }
}

// The text shown gains a "$" in front only when it holds none anywhere: "1A " becomes "$1A ", but
// "1$A" stays as typed. That is why a space before bare digits is refused while one before "$1A"
// is taken.
TEST(HexTextToInt, RefusesEverythingElseNamingTheDollarText) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", "$"},
      {"0x1A", "$0x1A"},
      {"-1A", "$-1A"},
      {" 1A", "$ 1A"},
      {"1A ", "$1A "},
      {"100000000", "$100000000"},
      {"$", "$"},
      {"$1A ", "$1A "},
      {"1$A", "1$A"},
      {"$-1", "$-1"},
      {"+-$1", "+-$1"},
      {"G", "$G"},
      {std::string(255, '0'), "$" + std::string(255, '0')},  // 256 with the "$"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      HexTextToInt(c.text);
      // ADD_FAILURE records the miss without leaving the test, so the remaining texts are still
      // tried.
      ADD_FAILURE() << "accepted";
    } catch (const EVoktError& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + c.shown + "\" is an invalid integer");
    }
  }
  EXPECT_EQ(HexTextToInt(std::string(254, '0')), 0) << "255 characters with the \"$\" are fine";
}

// The second argument is a least width, not a limit: 26 is padded to "001A", while 65536 needs
// five digits and keeps them all.
TEST(HexDigits, PadsToFourAndGrowsToEight) {
  EXPECT_EQ(HexDigits(26, 4), "001A");
  EXPECT_EQ(HexDigits(57284, 4), "DFC4");
  EXPECT_EQ(HexDigits(65536, 4), "10000");
  EXPECT_EQ(HexDigits(0xFFFFFFFFu, 4), "FFFFFFFF");
  EXPECT_EQ(HexDigits(0, 4), "0000");
  // Past 32 bits, for offsets into images larger than 4 GiB.
  EXPECT_EQ(HexDigits(0x1'0000'2000u, 4), "100002000");
  EXPECT_EQ(HexDigits(0xFFFF'FFFF'FFFF'FFFFu, 4), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(HexDigits(0xA, 2), "0A");
}

TEST(Wording, CountsBytesAndQuotesNames) {
  // Only a count of exactly one takes the singular; zero is plural.
  EXPECT_EQ(ByteCount(0), "0 bytes");
  EXPECT_EQ(ByteCount(1), "1 byte");
  EXPECT_EQ(ByteCount(2108), "2108 bytes");
  EXPECT_EQ(Quoted("game.bin"), "\"game.bin\"");
  EXPECT_EQ(Quoted(""), "\"\"");
}

}  // namespace
}  // namespace vokt
