// quorvane init on made-up LoROM- and GBA-like images: the starter manifest
// lists every stream, finds the true pointers (95 % or more, none false in a
// table), lists the free runs, and builds unchanged to the very image.
#include <nlohmann/json.hpp>

#include <map>
#include <tuple>

#include "fixtures.h"
#include "support/pointer_images.h"

namespace quorvane::test {
namespace {

using Init = QuorvaneTest;

struct Made {
  vokt::test::ImageKind kind;
  std::uint32_t seed;
};

class InitOnMadeImages : public QuorvaneTest, public ::testing::WithParamInterface<Made> {};

TEST_P(InitOnMadeImages, FindsThePointersAndBuildsTheSameImage) {
  const vokt::test::PointerImage made =
      vokt::test::MakePointerImage(GetParam().kind, GetParam().seed);
  const std::string image(made.image.begin(), made.image.end());
  WriteFile(At("game.bin"), image);
  const Ran r = Q({"init", "game.bin", "--unpack", "streams", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);

  // Every stream, rebuilt as it was packed.
  std::map<std::uint64_t, std::size_t> streamAt;
  for (std::size_t i = 0; i < made.streams.size(); ++i) streamAt[made.streams[i].offset] = i;
  ASSERT_EQ(report["streams"].size(), made.streams.size());
  using Key = std::tuple<std::uint64_t, std::string, std::uint64_t, std::size_t>;
  std::map<Key, bool> found;  // in a table or not
  for (const auto& s : report["streams"]) {
    ASSERT_EQ(streamAt.count(s["offset"]), 1u) << s["offset"];
    EXPECT_TRUE(s["rebuilds"].get<bool>()) << s["offset"];
    for (const auto& p : s["pointers"]) {
      found[{p["at"], p["format"], p["base"], streamAt[s["offset"]]}] = !p["table"].is_null();
    }
  }
  std::size_t hits = 0;
  for (const vokt::test::TruePointer& t : made.pointers) {
    hits += found.erase({t.at, t.format->name, t.base, t.stream});
  }
  EXPECT_GE(hits * 100, made.pointers.size() * 95) << hits << " of " << made.pointers.size();
  for (const auto& [key, inTable] : found) {
    EXPECT_FALSE(inTable) << "a false pointer in a table at " << std::get<0>(key);
  }

  // Each fill run made is inside a free range, and each free range is one
  // byte value.
  ASSERT_FALSE(made.fills.empty());
  for (const vokt::test::FillRun& f : made.fills) {
    bool covered = false;
    for (const auto& range : report["free"]) {
      covered |= range["start"] <= f.start && f.end <= range["end"] && range["fill"] == f.fill;
    }
    EXPECT_TRUE(covered) << "the fill run at " << f.start;
  }
  for (const auto& range : report["free"]) {
    const std::uint64_t start = range["start"], end = range["end"];
    EXPECT_EQ(image.find_first_not_of(static_cast<char>(range["fill"].get<int>()), start),
              end == image.size() ? std::string::npos : end);
  }

  const Ran built = Q({"build", "game.toml", "--no-cache"});
  ASSERT_EQ(built.status, 0) << built.err << built.out;
  EXPECT_EQ(ReadFile(At("build/game.bin")), image);
}

INSTANTIATE_TEST_SUITE_P(Init, InitOnMadeImages,
                         ::testing::Values(Made{vokt::test::ImageKind::LoRomLike, 11},
                                           Made{vokt::test::ImageKind::GbaLike, 12}));

// The README's example: init on the shipped sample of game text prints and
// writes what the README shows, and the manifest builds the same image.
TEST_F(Init, TheReadmeExampleIsWhatItDoes) {
  const std::string readme = ReadFile(std::string(VOKT_SAMPLES_DIR) + "/../README.md");
  const std::size_t section = readme.find("**A starter manifest: quorvane init.**");
  ASSERT_NE(section, std::string::npos);
  auto between = [&](const std::string& from, const std::string& to) {
    const std::size_t a = readme.find(from, section);
    const std::size_t b = readme.find(to, a);
    EXPECT_NE(a, std::string::npos) << from;
    EXPECT_NE(b, std::string::npos) << to;
    return readme.substr(a + from.size(), b - a - from.size());
  };
  const std::string buildLine =
      "$ quorvane build start.toml --no-cache && cmp build/marrowfen-text.bin marrowfen-text.bin "
      "&& echo same\n";
  const std::string report = between(
      "$ cp samples/marrowfen-text.bin . && quorvane init marrowfen-text.bin -o start.toml "
      "--unpack streams\n",
      "$ cat start.toml");
  const std::string manifest = between("$ cat start.toml\n", buildLine);
  const std::string built = between(buildLine, "same\n```");

  const std::string sample = ReadFile(std::string(VOKT_SAMPLES_DIR) + "/marrowfen-text.bin");
  WriteFile(At("marrowfen-text.bin"), sample);
  const Ran r = Q({"init", "marrowfen-text.bin", "-o", "start.toml", "--unpack", "streams"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(ReadFile(At("start.toml")), manifest);
  const Ran b = Q({"build", "start.toml", "--no-cache"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out, built);
  EXPECT_EQ(ReadFile(At("build/marrowfen-text.bin")), sample);
}

}  // namespace
}  // namespace quorvane::test
