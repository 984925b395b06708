// The checksums that cartridge images carry in their own headers, read,
// checked and fixed: after a build changes an image, its header checksum is
// stale, and emulators warn (some hardware refuses the image) until it is
// set again. File-free: every function takes the whole image in memory.
//
// The families and their layouts (offsets from the start of the image):
//
//   snes       Super Famicom / SNES internal header, 64 bytes at 0x7FC0
//              (LoROM) or 0xFFC0 (HiROM). +0x15 map mode (LoROM 0x20, 0x22,
//              0x23, 0x30, 0x32, 0x33; HiROM 0x21, 0x25, 0x31, 0x35),
//              +0x1C..+0x1D complement, +0x1E..+0x1F checksum, both little
//              endian, complement = checksum XOR 0xFFFF. The checksum is the
//              sum of every byte of the image, modulo 0x10000, taken with
//              the complement pair counted as 0xFFFF and 0x0000 (any
//              complementary pair sums to the same, 0x1FE). An image whose
//              size is not a power of two is summed as the console's address
//              decoder mirrors it: the largest power of two P below the
//              size, then the rest repeated until it fills another P (the
//              rest summed by the same rule). An image with a copier header
//              (its size 512 more than a multiple of 1024) has it skipped:
//              the 512 bytes are neither summed nor part of the offsets
//              above.
//   gb         Game Boy / Game Boy Color header at 0x100..0x14F. Header
//              checksum at 0x14D: x = 0, then x = x - byte - 1 over
//              0x134..0x14C, modulo 0x100. Global checksum at 0x14E..0x14F,
//              big endian: the sum of every byte of the image but those two,
//              modulo 0x10000 (taken after the header checksum is set).
//   gba        Game Boy Advance header at 0x00..0xBF. Complement at 0xBD:
//              -(sum of 0xA0..0xBC) - 0x19, modulo 0x100.
//   megadrive  Mega Drive / Genesis header at 0x100..0x1FF. Checksum at
//              0x18E..0x18F, big endian: the sum of the big-endian 16-bit
//              words from 0x200 to the end of the image, modulo 0x10000 (an
//              odd last byte counts as a word's high byte). Images in the
//              interleaved copier layout (.smd) are not read.
//
// Detection (checksum = "auto", and what info and scan report) looks at
// what a header holds apart from its checksums, so that a stale checksum is
// still found: gba an ARM branch at 0x00 (byte 0x03 is 0xEA) and the fixed
// 0x96 at 0xB2; megadrive "SEGA" at 0x100 or 0x101; gb a first instruction
// of 0x00, 0xC3, 0x18 or 0xF3 at 0x100, a ROM size code at 0x148 that gives
// the image's size (32 KiB << code) and a destination code of 0 or 1 at
// 0x14A; snes a map mode of its location and a complementary pair (both
// locations shown so, the one whose checksum holds). The families are tried
// in the order of the table (gba, megadrive, gb, snes), the surest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokt::engine {

enum class HeaderFamily { Snes, GameBoy, GameBoyAdvance, MegaDrive };

// One checksum a header holds: where its bytes are, what they hold and
// what they should.
struct HeaderSum {
  const char* name = "";  // "checksum", "complement", "header checksum", "global checksum"
  std::uint64_t at = 0;   // the offset of its bytes in the image
  unsigned width = 0;     // 1 or 2 bytes
  std::uint32_t stored = 0;
  std::uint32_t computed = 0;
  bool holds() const { return stored == computed; }
};

struct HeaderState {
  HeaderFamily family = HeaderFamily::Snes;
  std::string layout;           // "LoROM", "HiROM" (snes only), else empty
  std::uint64_t header_at = 0;  // where the header starts in the image
  bool copier_header = false;   // snes: 512 bytes before the cartridge's own
  std::vector<HeaderSum> sums;
  bool holds() const;
};

// "snes", "gb", "gba", "megadrive".
const char* HeaderFamilyName(HeaderFamily family);
// "Super Famicom / SNES", "Game Boy", "Game Boy Advance", "Mega Drive / Genesis".
const char* HeaderFamilyTitle(HeaderFamily family);
// The family of that name; nullopt for any other text.
std::optional<HeaderFamily> HeaderFamilyFromName(std::string_view name);
// "snes, gb, gba, megadrive": every name, in the table's order.
std::string HeaderFamilyNames();

// The image's header of that family with its checksums, stored and
// computed; nullopt when the image is too short to hold one (snes: or has
// no map mode of LoROM or HiROM at either location). This reads the layout
// only: use DetectHeader to ask whether the image is of the family.
std::optional<HeaderState> ReadHeader(HeaderFamily family, const std::uint8_t* image,
                                      std::size_t size);

// The first family of the table whose header the image shows (see the
// rules above), read; nullopt when none does.
std::optional<HeaderState> DetectHeader(const std::uint8_t* image, std::size_t size);

// Sets every checksum of the family's header to what it should be; the
// header as it then is (every sum holds). nullopt, and nothing changed,
// when ReadHeader finds no header.
std::optional<HeaderState> FixHeader(HeaderFamily family, std::uint8_t* image, std::size_t size);

}  // namespace vokt::engine
