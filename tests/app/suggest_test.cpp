// The closest known word to a typo, as "did you mean" messages pick it.
#include <gtest/gtest.h>

#include "text/suggest.h"

namespace vokt {
namespace {

// Swapping two neighbours is one edit, so "offest" is 1 from "offset". A swapped pair is not
// edited again: "ca" to "abc" costs 3, not the 2 of swapping and then inserting between. Case
// counts as a difference.
TEST(Suggest, EditDistanceCountsEachKindOfEditOnce) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"offset", "offset", 0},  {"ofset", "offset", 1},  {"offest", "offset", 1},
      {"offsets", "offset", 1}, {"ofxset", "offset", 1}, {"", "base", 4},
      {"base", "", 4},          {"abc", "cba", 2},       {"ca", "abc", 3},
      {"unpakc", "unpack", 1},  {"Mode", "mode", 1},     {"patch", "path", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance);
    // The distance must not depend on which word is the typo.
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance);
  }
}

// A word that is already in the list gets no suggestion, and "offxxxt", three edits from "offset",
// is too far.
TEST(Suggest, ClosestOffersOnlyAWordThatIsNear) {
  const std::vector<std::string> keys{"name", "offset", "input", "room", "mode", "pointers"};
  const struct {
    const char* word;
    const char* closest;  // "" for none
  } cases[] = {
      {"ofset", "offset"}, {"offest", "offset"},
      {"inptu", "input"},  {"pointer", "pointers"},
      {"rom", "room"},     {"mdoe", "mode"},
      {"nmae", "name"},    {"offset", ""},
      {"colour", ""},      {"x", ""},
      {"ab", ""},          {"offxxxt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::optional<std::string> got = Closest(c.word, keys);
    EXPECT_EQ(got.value_or(""), c.closest);
    EXPECT_EQ(DidYouMean(c.word, keys),
              *c.closest == '\0' ? "" : std::string("; did you mean \"") + c.closest + "\"?");
  }
  // Of two choices equally near, the first listed.
  EXPECT_EQ(Closest("pach", {"patch", "pack"}).value_or(""), "patch");
  // "pach" is one insertion from "patch" and one substitution from "pack", so only the order of
  // the list decides.
  EXPECT_EQ(Closest("pach", {"pack", "patch"}).value_or(""), "pack");
}

}  // namespace
}  // namespace vokt
