// quorvane build's align and checksum keys, through the program: moved
// streams start on their boundary, a stream that fits only without the
// padding says so, and the header checksum of each cartridge family holds in
// the new image, in its patch, and in what info and scan report. Every
// expected checksum is computed here from the families' public layouts,
// never by the program's own module.
#include <nlohmann/json.hpp>

#include <functional>

#include "fixtures.h"
#include "codec/patch/patch_core.h"

namespace quorvane::test {
namespace {

std::string Script(int seed, int lines) {
  static const char* const words[] = {"heron", "bell", "salt", "kiln", "moss", "gate",
                                      "ash",   "wick", "loam", "vane", "tide", "crow"};
  std::string text;
  std::uint32_t x = static_cast<std::uint32_t>(seed) * 2246822519u + 3u;
  for (int l = 0; l < lines; ++l) {
    text += "LINE " + std::to_string(l) + ":";
    for (int w = 0; w < 6; ++w) {
      x = x * 1103515245u + 12345u;
      text += std::string(" ") + words[(x >> 16) % 12];
    }
    text += ".\n";
  }
  return text;
}

std::uint32_t Le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | std::uint32_t{static_cast<std::uint8_t>(s[at + 1])}
                                                << 8;
}
std::uint32_t Be16(const std::string& s, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(s[at])} << 8 |
         static_cast<std::uint8_t>(s[at + 1]);
}
std::uint64_t ByteSum(const std::string& s, std::size_t from, std::size_t to) {
  std::uint64_t sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<std::uint8_t>(s[i]);
  return sum;
}

// The image as the console's address decoder mirrors it up to a power of
// two: the largest power of two, then the rest (mirrored alike) repeated.
std::string Mirrored(const std::string& rom) {
  std::size_t p = 1;
  while (p * 2 <= rom.size()) p *= 2;
  if (p == rom.size()) return rom;
  const std::string rest = Mirrored(rom.substr(p));
  std::string out = rom.substr(0, p);
  while (out.size() < 2 * p) out += rest;
  return out;
}

// Whether each family's checksums hold, from the public layouts.
bool SnesHolds(const std::string& image, std::size_t header, std::size_t copier) {
  const std::string rom = Mirrored(image.substr(copier));
  const auto sum = static_cast<std::uint32_t>(ByteSum(rom, 0, rom.size()) & 0xFFFF);
  return Le16(image, header + 0x1E) == sum && Le16(image, header + 0x1C) == (sum ^ 0xFFFF);
}
bool GameBoyHolds(const std::string& image) {
  std::uint8_t x = 0;
  for (std::size_t i = 0x134; i <= 0x14C; ++i) {
    x = static_cast<std::uint8_t>(x - static_cast<std::uint8_t>(image[i]) - 1);
  }
  const std::uint64_t global = ByteSum(image, 0, image.size()) - ByteSum(image, 0x14E, 0x150);
  return static_cast<std::uint8_t>(image[0x14D]) == x && Be16(image, 0x14E) == (global & 0xFFFF);
}
bool GameBoyAdvanceHolds(const std::string& image) {
  const auto c = static_cast<std::uint8_t>(0 - ByteSum(image, 0xA0, 0xBD) - 0x19);
  return static_cast<std::uint8_t>(image[0xBD]) == c;
}
bool MegaDriveHolds(const std::string& image) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0x200; i < image.size(); i += 2) {
    sum += std::uint32_t{static_cast<std::uint8_t>(image[i])} << 8;
    if (i + 1 < image.size()) sum += static_cast<std::uint8_t>(image[i + 1]);
  }
  return Be16(image, 0x18E) == (sum & 0xFFFF);
}

// A made-up cartridge: noise, with alpha's stream at 0x1000 (an le16
// pointer to it at 0x600) and beta's at 0x2000, and free space at
// 0x9001-0xC000, from an odd offset so that alignment shows.
class Cartridge : public QuorvaneTest {
 protected:
  std::string Base(std::size_t size) {
    std::string base = Noise(size, 11);
    // No family's signature by chance: each case puts in its own.
    base[0x03] = 0;
    base[0x100] = '\xFF';
    base[0x7FD5] = 0;
    if (size > 0xFFD5) base[0xFFD5] = 0;
    for (const auto& [offset, seed] : {std::pair{0x1000, 1}, std::pair{0x2000, 2}}) {
      const std::string stream = PackWith(Script(seed, 20), vokt::PackMode::Greedy);
      base.replace(static_cast<std::size_t>(offset), stream.size(), stream);
    }
    base.replace(0x600, 2, std::string("\x00\x10", 2));
    return base;
  }

  std::string Manifest(const std::string& top, const std::string& alpha = "",
                       const std::string& free = "start = 0x9001\nend = 0xC000") const {
    return "base = \"base.bin\"\noutput = \"out/new.bin\"\npatch = \"out/new.bps\"\nmode = "
           "\"greedy\"\n" +
           top + "\n[[free]]\n" + free +
           "\n\n[[stream]]\nname = \"alpha\"\noffset = 0x1000\ninput = \"alpha.txt\"\n" + alpha +
           "\npointers = [ { at = 0x600, format = \"le16\" } ]\n"
           "\n[[stream]]\nname = \"beta\"\noffset = 0x2000\ninput = \"beta.txt\"\n";
  }

  // Writes the base and the inputs: alpha grown by `alphaLines`, beta by
  // `betaLines` (0: as it is).
  void Put(const std::string& base, int alphaLines, int betaLines = 0) {
    WriteFile(At("base.bin"), base);
    WriteFile(At("alpha.txt"), Script(1, 20) + Script(5, alphaLines));
    WriteFile(At("beta.txt"), Script(2, 20) + Script(6, betaLines));
  }

  nlohmann::json BuildJson(const std::string& manifest) {
    WriteFile(At("m.toml"), manifest);
    const Ran r = Q({"build", "m.toml", "--json", "--no-cache"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }

  std::size_t StreamSize(int seed, int lines) const {
    return PackWith(Script(seed, 20) + Script(seed + 4, lines), vokt::PackMode::Greedy).size();
  }
};

std::uint64_t Up(std::uint64_t offset, std::uint64_t align) {
  return (offset + align - 1) / align * align;
}

TEST_F(Cartridge, MovedStreamsStartOnTheirBoundaryAndTheirPointersFollow) {
  Put(Base(0x10000), 30, 60);
  const std::uint64_t alpha = StreamSize(1, 30), beta = StreamSize(2, 60);
  ASSERT_GT(beta, alpha) << "beta is placed first, being the larger";
  ASSERT_LT(alpha, 0xFF0u);
  ASSERT_LT(0xA000 + beta + 0x1000, 0xC000u);
  const struct {
    const char* top;
    const char* alphaKey;
    std::uint64_t alphaAt, betaAt;
  } cases[] = {
      // Largest first at the range's start, the other right after it.
      {"", "", 0x9001 + beta, 0x9001},
      // The padding before beta (15 bytes) is too small for alpha.
      {"align = 16", "", Up(0x9010 + beta, 16), 0x9010},
      // beta on 0xA000 leaves 0x9001-0xA000 free; alpha fits best there.
      {"align = 0x1000", "align = 2", 0x9002, 0xA000},
      {"align = 1", "align = 0x800", Up(0x9001 + beta, 0x800), 0x9001},
  };
  for (const auto& c : cases) {
    const nlohmann::json j = BuildJson(Manifest(c.top, c.alphaKey));
    ASSERT_FALSE(j.is_null()) << c.top;
    EXPECT_EQ(j["streams"][0]["new_offset"], c.alphaAt) << c.top << " " << c.alphaKey;
    EXPECT_EQ(j["streams"][1]["new_offset"], c.betaAt) << c.top << " " << c.alphaKey;
    const std::string image = ReadFile(At("out/new.bin"));
    EXPECT_EQ(UnpackAt(image, c.alphaAt).plain, Script(1, 20) + Script(5, 30));
    EXPECT_EQ(UnpackAt(image, c.betaAt).plain, Script(2, 20) + Script(6, 60));
    EXPECT_EQ(Le16(image, 0x600), c.alphaAt) << c.top;
  }
}

TEST_F(Cartridge, AStreamThatFitsOnlyWithoutItsPaddingSaysSo) {
  Put(Base(0x10000), 30);
  const std::uint64_t alpha = StreamSize(1, 30);
  const std::string exact = "start = 0x9001\nend = " + std::to_string(0x9001 + alpha);
  const std::string shortByOne = "start = 0x9001\nend = " + std::to_string(0x9001 + alpha - 1);
  const struct {
    std::string top, free;
    bool builds, fitsUnaligned;
  } cases[] = {
      {"align = 1", exact, true, false},
      {"align = 2", exact, false, true},
      {"align = 1", shortByOne, false, false},
      {"align = 4", shortByOne, false, false},
  };
  for (const auto& c : cases) {
    WriteFile(At("m.toml"), Manifest(c.top, "", c.free));
    const Ran text = Q({"build", "m.toml", "--no-cache"});
    const Ran json = Q({"build", "m.toml", "--no-cache", "--json"});
    ASSERT_EQ(text.status, c.builds ? 0 : 1) << c.top << c.free << text.err;
    if (c.builds) {
      EXPECT_EQ(UnpackAt(ReadFile(At("out/new.bin")), 0x9001).plain, Script(1, 20) + Script(5, 30));
      continue;
    }
    const nlohmann::json row = nlohmann::json::parse(json.out)["unplaced"][0];
    EXPECT_EQ(row["name"], "alpha");
    EXPECT_EQ(row["fits_unaligned"], c.fitsUnaligned) << c.top << c.free;
    const std::string align = c.top.substr(8);
    EXPECT_EQ(row["align"], std::stoul(align));
    const std::string cell = align + (c.fitsUnaligned ? " (fits unaligned)" : "");
    const std::size_t at = text.err.find("quorvane: build: alpha ");
    ASSERT_NE(at, std::string::npos) << text.err;
    const std::string line = text.err.substr(at, text.err.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - cell.size()), cell) << line;
  }
}

// Each family: the base's header made to show it, the checksums stale.
struct FamilyCase {
  const char* name;
  std::size_t size;
  std::function<void(std::string&)> show;
  std::function<bool(const std::string&)> holds;
  const char* says;  // what scan reports of the header, before the sums
};

void PutPair(std::string& image, std::size_t header) {
  image.replace(header + 0x1C, 4, std::string("\xFF\xFF\x00\x00", 4));
}

const FamilyCase kFamilies[] = {
    {"snes", 0x10000,
     [](std::string& i) {
       i[0x7FD5] = 0x20;
       PutPair(i, 0x7FC0);
     },
     [](const std::string& i) { return SnesHolds(i, 0x7FC0, 0); },
     "snes (Super Famicom / SNES LoROM) header at 0x7FC0"},
    {"snes", 0x10000,
     [](std::string& i) {
       i[0xFFD5] = 0x31;
       PutPair(i, 0xFFC0);
     },
     [](const std::string& i) { return SnesHolds(i, 0xFFC0, 0); },
     "snes (Super Famicom / SNES HiROM) header at 0xFFC0"},
    // 96 KiB: summed as 64 KiB and the last 32 KiB twice.
    {"snes", 0x18000,
     [](std::string& i) {
       i[0x7FD5] = 0x30;
       PutPair(i, 0x7FC0);
     },
     [](const std::string& i) { return SnesHolds(i, 0x7FC0, 0); },
     "snes (Super Famicom / SNES LoROM) header at 0x7FC0"},
    // 80 KiB and a copier header of 512 bytes, skipped.
    {"snes", 0x14000 + 512,
     [](std::string& i) {
       i[0x81D5] = 0x20;
       i[0x101D5] = 0;
       PutPair(i, 0x81C0);
     },
     [](const std::string& i) { return SnesHolds(i, 0x81C0, 512); },
     "snes (Super Famicom / SNES LoROM) header at 0x81C0 after a 512-byte copier header"},
    {"gb", 0x10000,
     [](std::string& i) {
       i.replace(0x100, 2, std::string("\x00\xC3", 2));
       i[0x148] = 1;  // 64 KiB
       i[0x14A] = 1;
     },
     GameBoyHolds, "gb (Game Boy) header at 0x0100"},
    {"gba", 0x10000,
     [](std::string& i) {
       i[0x03] = static_cast<char>(0xEA);
       i[0xB2] = static_cast<char>(0x96);
     },
     GameBoyAdvanceHolds, "gba (Game Boy Advance) header at 0x0000"},
    // An odd size: the last byte counts as a word's high byte.
    {"megadrive", 0x10001, [](std::string& i) { i.replace(0x100, 16, "SEGA MEGA DRIVE "); },
     MegaDriveHolds, "megadrive (Mega Drive / Genesis) header at 0x0100"},
};

class CartridgeFamily : public Cartridge, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(CartridgeFamily, ChecksumHoldsAfterTheBuildAndInItsPatch) {
  const FamilyCase& c = GetParam();
  std::string base = Base(c.size);
  c.show(base);
  ASSERT_FALSE(c.holds(base)) << "the fixture's checksum is stale";
  Put(base, 30);

  for (const std::string& key : {std::string(c.name), std::string("auto")}) {
    const nlohmann::json j = BuildJson(Manifest("checksum = \"" + key + "\""));
    ASSERT_FALSE(j.is_null()) << key;
    EXPECT_EQ(j["checksum"]["family"], c.name) << key;
    const std::string image = ReadFile(At("out/new.bin"));
    EXPECT_TRUE(c.holds(image)) << key;
    EXPECT_EQ(UnpackAt(image, j["streams"][0]["new_offset"]).plain, Script(1, 20) + Script(5, 30));
    EXPECT_EQ(
        ToString(vokt::patch_core::Apply(ToBytes(base), ToBytes(ReadFile(At("out/new.bps"))))),
        image)
        << key;
  }

  // info and scan: the family, and whether it holds, before and after.
  for (const auto& [image, holds] :
       {std::pair{"base.bin", false}, std::pair{"out/new.bin", true}}) {
    const Ran info = Q({"info", image, "2000", "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const nlohmann::json header = nlohmann::json::parse(info.out)["image_header"];
    EXPECT_EQ(header["family"], c.name) << image;
    EXPECT_EQ(header["holds"], holds) << image;
  }
  const Ran scan = Q({"scan", "base.bin"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_NE(scan.out.find(std::string("  header: ") + c.says + ": "), std::string::npos)
      << scan.out;
  EXPECT_NE(scan.out.find("does not hold (it should be "), std::string::npos) << scan.out;
  const Ran scanJson = Q({"scan", "out/new.bin", "--json"});
  ASSERT_EQ(scanJson.status, 0) << scanJson.err;
  const nlohmann::json header = nlohmann::json::parse(scanJson.out)["images"][0]["image_header"];
  EXPECT_EQ(header["family"], c.name);
  EXPECT_EQ(header["holds"], true);
}

INSTANTIATE_TEST_SUITE_P(Families, CartridgeFamily, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& p) {
                           return std::string(p.param.name) + "_" + std::to_string(p.index);
                         });

TEST_F(Cartridge, AChecksumInFreeSpaceOrUnderAPointerIsAProblem) {
  std::string base = Base(0x10000);
  base[0x03] = static_cast<char>(0xEA);
  base[0xB2] = static_cast<char>(0x96);
  Put(base, 30);
  const struct {
    std::string free, says;
  } cases[] = {
      {"start = 0x80\nend = 0x100",
       "line 5: the gba header's complement at 0x00BD lies in the free range at line 6"},
      // A stream of its own, with a room where no stream is, for the pointer.
      {"start = 0x9001\nend = 0xC000\n[[stream]]\noffset = 0x3000\nroom = 16\n"
       "input = \"beta.txt\"\nname = \"b2\"\n"
       "pointers = [ { at = 0xBC, format = \"le16\", check = false } ]",
       "line 5: the gba header's complement at 0x00BD lies in the pointer at line 14"},
  };
  for (const auto& c : cases) {
    WriteFile(At("m.toml"), Manifest("checksum = \"auto\"", "", c.free));
    const Ran r = Q({"build", "m.toml"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 1 problem in"), std::string::npos) << r.err;
  }
}

TEST_F(Cartridge, AnImageOfNoFamilyReportsNoHeader) {
  Put(Base(0x10000), 0);
  const Ran info = Q({"info", "base.bin", "2000", "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(nlohmann::json::parse(info.out)["image_header"].is_null());
  const Ran text = Q({"info", "base.bin", "2000"});
  EXPECT_EQ(text.out.find("image header"), std::string::npos) << text.out;
  const Ran scan = Q({"scan", "base.bin", "--json"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(nlohmann::json::parse(scan.out)["images"][0]["image_header"].is_null());
}

}  // namespace
}  // namespace quorvane::test
