// Header checksums of cartridge images: one table of families, each with
// its reader (layout and sums), its detector and its fixer. The layouts are
// in header_checksum.h.
#include "engine/header_checksum.h"

#include <cstring>

namespace vokt::engine {

namespace {

std::uint64_t Sum(const std::uint8_t* data, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += data[i];
  return s;
}

// The byte sum of `n` bytes as the console sees them mirrored up to the next
// power of two: the largest power of two P in them once, then the rest
// (mirrored the same way) as often as it takes to fill another P.
std::uint64_t MirroredSum(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return 0;
  std::size_t p = 1;
  while (p <= n / 2) p *= 2;
  const std::uint64_t head = Sum(data, p);
  if (p == n) return head;
  const std::size_t rest = n - p;
  std::size_t restSpan = 1;
  while (restSpan < rest) restSpan *= 2;
  return head + MirroredSum(data + p, rest) * (p / restSpan);
}

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | std::uint32_t{p[1]} << 8; }
std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

void Put(const HeaderSum& sum, std::uint8_t* image, bool bigEndian) {
  if (sum.width == 1) {
    image[sum.at] = static_cast<std::uint8_t>(sum.computed);
  } else if (bigEndian) {
    image[sum.at] = static_cast<std::uint8_t>(sum.computed >> 8);
    image[sum.at + 1] = static_cast<std::uint8_t>(sum.computed);
  } else {
    image[sum.at] = static_cast<std::uint8_t>(sum.computed);
    image[sum.at + 1] = static_cast<std::uint8_t>(sum.computed >> 8);
  }
}

// --- snes -------------------------------------------------------------------

constexpr std::size_t kCopierHeader = 512;

bool LoRomMode(std::uint8_t m) {
  return (m & 0xE0) == 0x20 && ((m & 0x0F) == 0 || (m & 0x0F) == 2 || (m & 0x0F) == 3);
}
bool HiRomMode(std::uint8_t m) {
  return (m & 0xE0) == 0x20 && ((m & 0x0F) == 1 || (m & 0x0F) == 5);
}

std::optional<HeaderState> SnesAt(const std::uint8_t* image, std::size_t size, bool hi) {
  const std::size_t copier = size % 1024 == kCopierHeader ? kCopierHeader : 0;
  const std::uint8_t* rom = image + copier;
  const std::size_t n = size - copier;
  const std::size_t at = hi ? 0xFFC0 : 0x7FC0;
  if (n < at + 0x40) return std::nullopt;
  const std::uint8_t* h = rom + at;
  if (!(hi ? HiRomMode(h[0x15]) : LoRomMode(h[0x15]))) return std::nullopt;
  // The stored pair replaced by 0xFFFF and 0x0000 (a byte sum of 0x1FE).
  const std::uint64_t stored = Sum(h + 0x1C, 4);
  const auto checksum = static_cast<std::uint32_t>((MirroredSum(rom, n) - stored + 0x1FE) & 0xFFFF);
  HeaderState s;
  s.family = HeaderFamily::Snes;
  s.layout = hi ? "HiROM" : "LoROM";
  s.header_at = copier + at;
  s.copier_header = copier != 0;
  s.sums.push_back({"checksum", copier + at + 0x1E, 2, Le16(h + 0x1E), checksum});
  s.sums.push_back({"complement", copier + at + 0x1C, 2, Le16(h + 0x1C), checksum ^ 0xFFFF});
  return s;
}

bool Complementary(const HeaderState& s) { return (s.sums[0].stored ^ s.sums[1].stored) == 0xFFFF; }

// Of the locations with a header, the one whose checksum holds, else the
// one whose pair is complementary, else LoROM's.
std::optional<HeaderState> ReadSnes(const std::uint8_t* image, std::size_t size) {
  std::optional<HeaderState> lo = SnesAt(image, size, false);
  std::optional<HeaderState> hi = SnesAt(image, size, true);
  if (!lo || !hi) return lo ? lo : hi;
  if (hi->holds() && !lo->holds()) return hi;
  if (lo->holds()) return lo;
  return Complementary(*hi) && !Complementary(*lo) ? hi : lo;
}

bool ShowsSnes(const HeaderState& s, const std::uint8_t*, std::size_t) { return Complementary(s); }

void FixSnes(const HeaderState& s, std::uint8_t* image) {
  for (const HeaderSum& sum : s.sums) Put(sum, image, false);
}

// --- gb ---------------------------------------------------------------------

std::optional<HeaderState> ReadGameBoy(const std::uint8_t* image, std::size_t size) {
  if (size < 0x150) return std::nullopt;
  std::uint8_t header = 0;
  for (std::size_t i = 0x134; i <= 0x14C; ++i)
    header = static_cast<std::uint8_t>(header - image[i] - 1);
  // The global sum as it will be once the header checksum holds.
  const std::uint64_t global =
      Sum(image, size) - image[0x14E] - image[0x14F] - image[0x14D] + header;
  HeaderState s;
  s.family = HeaderFamily::GameBoy;
  s.header_at = 0x100;
  s.sums.push_back({"header checksum", 0x14D, 1, image[0x14D], header});
  s.sums.push_back({"global checksum", 0x14E, 2, Be16(image + 0x14E),
                    static_cast<std::uint32_t>(global & 0xFFFF)});
  return s;
}

bool ShowsGameBoy(const HeaderState&, const std::uint8_t* image, std::size_t size) {
  const std::uint8_t first = image[0x100];
  const std::uint8_t code = image[0x148];
  return (first == 0x00 || first == 0xC3 || first == 0x18 || first == 0xF3) && code <= 8 &&
         (std::size_t{0x8000} << code) == size && image[0x14A] <= 1;
}

void FixGameBoy(const HeaderState& s, std::uint8_t* image) {
  for (const HeaderSum& sum : s.sums) Put(sum, image, true);
}

// --- gba --------------------------------------------------------------------

std::optional<HeaderState> ReadGameBoyAdvance(const std::uint8_t* image, std::size_t size) {
  if (size < 0xC0) return std::nullopt;
  const auto complement = static_cast<std::uint8_t>(0 - Sum(image + 0xA0, 0x1D) - 0x19);
  HeaderState s;
  s.family = HeaderFamily::GameBoyAdvance;
  s.header_at = 0;
  s.sums.push_back({"complement", 0xBD, 1, image[0xBD], complement});
  return s;
}

bool ShowsGameBoyAdvance(const HeaderState&, const std::uint8_t* image, std::size_t) {
  return image[0x03] == 0xEA && image[0xB2] == 0x96;
}

// --- megadrive --------------------------------------------------------------

std::optional<HeaderState> ReadMegaDrive(const std::uint8_t* image, std::size_t size) {
  if (size < 0x200) return std::nullopt;
  std::uint32_t sum = 0;
  std::size_t i = 0x200;
  for (; i + 1 < size; i += 2) sum += Be16(image + i);
  if (i < size) sum += std::uint32_t{image[i]} << 8;
  HeaderState s;
  s.family = HeaderFamily::MegaDrive;
  s.header_at = 0x100;
  s.sums.push_back({"checksum", 0x18E, 2, Be16(image + 0x18E), sum & 0xFFFF});
  return s;
}

bool ShowsMegaDrive(const HeaderState&, const std::uint8_t* image, std::size_t) {
  return std::memcmp(image + 0x100, "SEGA", 4) == 0 || std::memcmp(image + 0x101, "SEGA", 4) == 0;
}

void FixBigEndian(const HeaderState& s, std::uint8_t* image) {
  for (const HeaderSum& sum : s.sums) Put(sum, image, true);
}

struct Family {
  HeaderFamily family;
  const char* name;
  const char* title;
  std::optional<HeaderState> (*read)(const std::uint8_t*, std::size_t);
  // Whether a header read is one of the family's (apart from its sums).
  bool (*shows)(const HeaderState&, const std::uint8_t*, std::size_t);
  void (*fix)(const HeaderState&, std::uint8_t*);
};

// In the order detection tries them: the surest signature first.
constexpr Family kFamilies[] = {
    {HeaderFamily::GameBoyAdvance, "gba", "Game Boy Advance", ReadGameBoyAdvance,
     ShowsGameBoyAdvance, FixBigEndian},
    {HeaderFamily::MegaDrive, "megadrive", "Mega Drive / Genesis", ReadMegaDrive, ShowsMegaDrive,
     FixBigEndian},
    {HeaderFamily::GameBoy, "gb", "Game Boy", ReadGameBoy, ShowsGameBoy, FixGameBoy},
    {HeaderFamily::Snes, "snes", "Super Famicom / SNES", ReadSnes, ShowsSnes, FixSnes},
};

const Family& Of(HeaderFamily family) {
  for (const Family& f : kFamilies) {
    if (f.family == family) return f;
  }
  return kFamilies[0];
}

}  // namespace

bool HeaderState::holds() const {
  for (const HeaderSum& s : sums) {
    if (!s.holds()) return false;
  }
  return true;
}

const char* HeaderFamilyName(HeaderFamily family) { return Of(family).name; }
const char* HeaderFamilyTitle(HeaderFamily family) { return Of(family).title; }

std::optional<HeaderFamily> HeaderFamilyFromName(std::string_view name) {
  for (const Family& f : kFamilies) {
    if (name == f.name) return f.family;
  }
  return std::nullopt;
}

std::string HeaderFamilyNames() {
  // The order a reader meets them in the documents: snes, gb, gba, megadrive.
  return "snes, gb, gba, megadrive";
}

std::optional<HeaderState> ReadHeader(HeaderFamily family, const std::uint8_t* image,
                                      std::size_t size) {
  if (image == nullptr) return std::nullopt;
  return Of(family).read(image, size);
}

std::optional<HeaderState> DetectHeader(const std::uint8_t* image, std::size_t size) {
  if (image == nullptr) return std::nullopt;
  for (const Family& f : kFamilies) {
    std::optional<HeaderState> s = f.read(image, size);
    if (s && f.shows(*s, image, size)) return s;
  }
  return std::nullopt;
}

std::optional<HeaderState> FixHeader(HeaderFamily family, std::uint8_t* image, std::size_t size) {
  std::optional<HeaderState> s = ReadHeader(family, image, size);
  if (!s) return std::nullopt;
  Of(family).fix(*s, image);
  // Read again: what holds now is what the caller gets (and a fault in a
  // fixer shows as a sum that does not hold).
  return ReadHeader(family, image, size);
}

}  // namespace vokt::engine
