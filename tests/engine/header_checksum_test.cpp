// Which header family an image shows, and where a family's header cannot
// be: the detection rules, on images made for each, on noise, and on images
// one byte too short. (The sums themselves are checked through the program,
// against sums computed from the layouts: tests/quorvane/build_header_test.cpp.)
#include "engine/header_checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {
using vokt::engine::DetectHeader;
using vokt::engine::HeaderFamily;
using Image = std::vector<std::uint8_t>;

// A xorshift generator, so the same n and seed give the same bytes on each run. The state must
// start nonzero, since shifts and xors of zero stay zero and the image would be blank; the added 1
// covers a seed of 0.
Image Noise(std::size_t n, std::uint32_t seed) {
  Image out(n);
  std::uint32_t x = seed * 2654435761u + 1u;
  for (std::uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// Keeps only the family, with nullopt for no header, so that a case expecting none compares the
// same way as one expecting a family. The layout is dropped here and has to be read from
// DetectHeader itself.
std::optional<HeaderFamily> Detected(const Image& image) {
  const auto s = DetectHeader(image.data(), image.size());
  return s ? std::optional<HeaderFamily>(s->family) : std::nullopt;
}

TEST(HeaderChecksum, EachFamilyIsDetectedByItsHeaderAndNoiseIsNone) {
  const struct {
    const char* what;
    std::size_t size;
    void (*show)(Image&);
    std::optional<HeaderFamily> family;
    // Compared for Snes cases alone; the other rows leave it empty.
    const char* layout;
  } cases[] = {
      {"gba", 0x200, [](Image& i) { i[0x03] = 0xEA, i[0xB2] = 0x96; }, HeaderFamily::GameBoyAdvance,
       ""},
      {"gba without its fixed byte", 0x200, [](Image& i) { i[0x03] = 0xEA; }, std::nullopt, ""},
      {"megadrive", 0x400,
       [](Image& i) { i[0x100] = 'S', i[0x101] = 'E', i[0x102] = 'G', i[0x103] = 'A'; },
       HeaderFamily::MegaDrive, ""},
      {"megadrive one byte in", 0x400,
       [](Image& i) {
         // The word moves to 0x101 and a space takes 0x100, so this row and the one before it hold
         // only if the search accepts both offsets.
         i[0x100] = ' ', i[0x101] = 'S', i[0x102] = 'E', i[0x103] = 'G', i[0x104] = 'A';
       },
       HeaderFamily::MegaDrive, ""},
      {"gb of 32 KiB", 0x8000, [](Image& i) { i[0x100] = 0x00, i[0x148] = 0; },
       HeaderFamily::GameBoy, ""},
      {"gb whose size code says 64 KiB", 0x8000, [](Image& i) { i[0x100] = 0x00, i[0x148] = 1; },
       std::nullopt, ""},
      {"gb with a destination code of 2", 0x8000,
       [](Image& i) { i[0x100] = 0xC3, i[0x148] = 0, i[0x14A] = 2; }, std::nullopt, ""},
      {"snes LoROM", 0x8000, [](Image& i) { i[0x7FD5] = 0x20, i[0x7FDC] = 0xFF, i[0x7FDD] = 0xFF; },
       HeaderFamily::Snes, "LoROM"},
      {"snes LoROM without a complementary pair", 0x8000,
       [](Image& i) { i[0x7FD5] = 0x20, i[0x7FDC] = 0xFF; }, std::nullopt, ""},
      {"snes HiROM", 0x10000,
       [](Image& i) { i[0xFFD5] = 0x21, i[0xFFDC] = 0xFF, i[0xFFDD] = 0xFF; }, HeaderFamily::Snes,
       "HiROM"},
      {"snes HiROM map mode at LoROM's place", 0x10000,
       [](Image& i) { i[0x7FD5] = 0x21, i[0x7FDC] = 0xFF, i[0x7FDD] = 0xFF; }, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Zeros but for the header: an all-zero image would look like a gb
    // image's first instruction, so 0x100 starts as 0xFF.
    Image image(c.size, 0);
    image[0x100] = 0xFF;
    // Must come after the 0xFF: the gb rows put 0x00 or 0xC3 at 0x100 and the megadrive rows a
    // letter or a space, which the filler would otherwise overwrite.
    c.show(image);
    EXPECT_EQ(Detected(image), c.family) << c.what;
    if (c.family == HeaderFamily::Snes) {
      EXPECT_EQ(DetectHeader(image.data(), image.size())->layout, c.layout) << c.what;
    }
  }
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    // 0x200 holds the gba, megadrive and gb headers but ends before either snes place; 0x8000
    // reaches the LoROM one at 0x7FD5, and 0x10000 the HiROM one at 0xFFD5 as well.
    for (const std::size_t size : {std::size_t{0x200}, std::size_t{0x8000}, std::size_t{0x10000}}) {
      EXPECT_EQ(Detected(Noise(size, seed)), std::nullopt) << "noise " << seed << " of " << size;
    }
  }
}

// Each family is tried at its shortest length and at one byte less, so a bound off by one in
// either direction fails. The family is passed in, not detected, which is why an image of one
// repeated byte can be read without a signature.
TEST(HeaderChecksum, AnImageTooShortForTheHeaderHasNoneAndIsLeftAlone) {
  const struct {
    HeaderFamily family;
    std::size_t least;  // the shortest image that holds the header
  } cases[] = {
      {HeaderFamily::GameBoyAdvance, 0xC0},
      {HeaderFamily::MegaDrive, 0x200},
      {HeaderFamily::GameBoy, 0x150},
      {HeaderFamily::Snes, 0x8000},
  };
  for (const auto& c : cases) {
    Image image(c.least, 0x20);  // 0x20 everywhere: a LoROM map mode too
    EXPECT_TRUE(vokt::engine::ReadHeader(c.family, image.data(), image.size()).has_value())
        << vokt::engine::HeaderFamilyName(c.family);
    image.pop_back();
    const Image before = image;
    EXPECT_FALSE(vokt::engine::ReadHeader(c.family, image.data(), image.size()).has_value());
    EXPECT_FALSE(vokt::engine::FixHeader(c.family, image.data(), image.size()).has_value());
    EXPECT_EQ(image, before);
  }
}

TEST(HeaderChecksum, NamesAreTheManifestsAndOnlyThose) {
  for (const char* name : {"snes", "gb", "gba", "megadrive"}) {
    const auto family = vokt::engine::HeaderFamilyFromName(name);
    ASSERT_TRUE(family.has_value()) << name;
    EXPECT_STREQ(vokt::engine::HeaderFamilyName(*family), name);
  }
  // Matching is exact: capitals are refused, and auto names no family.
  for (const char* name : {"", "auto", "SNES", "nes", "genesis"}) {
    EXPECT_FALSE(vokt::engine::HeaderFamilyFromName(name).has_value()) << name;
  }
}

}  // namespace
