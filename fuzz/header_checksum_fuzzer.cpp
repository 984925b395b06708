// The header checksums (engine/header_checksum.h) on arbitrary images. Each
// family's reader must read only the image it is given (ASan sees any
// overrun) and, where it finds a header, fixing it must make every sum hold,
// change no byte but the sums' own, and leave a detected family detected as
// the same family; a family found with sums that hold is left unchanged by a
// fix.
//
// Input: one control byte, then the bytes. Control bits 0-1: 0, the image
// is the bytes; 1, 2 or 3, the bytes are laid into a zero image of 32 KiB,
// 64 KiB or 80 KiB and 512 (a copier header) just before its SNES header's
// place, so that the fuzzer reaches the LoROM and HiROM headers too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/header_checksum.h"
#include "fuzz_check.h"

namespace {
using vokt::engine::HeaderFamily;
using vokt::engine::HeaderState;

std::vector<std::uint8_t> Image(const std::uint8_t* data, std::size_t size) {
  const unsigned layout = size == 0 ? 0 : data[0] & 3;
  if (size != 0) {
    ++data;
    --size;
  }
  if (layout == 0) return std::vector<std::uint8_t>(data, data + size);
  static constexpr std::size_t kSizes[] = {0x8000, 0x10000, 0x14000 + 512};
  static constexpr std::size_t kAt[] = {0x7F00, 0xFF00, 0x8100};
  std::vector<std::uint8_t> image(kSizes[layout - 1], 0);
  const std::size_t at = kAt[layout - 1];
  std::copy_n(data, std::min(size, image.size() - at),
              image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

bool OnlySumsDiffer(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    const HeaderState& s) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const bool inSum = std::any_of(s.sums.begin(), s.sums.end(), [&](const auto& sum) {
      return i >= sum.at && i < sum.at + sum.width;
    });
    if (!inSum) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> image = Image(data, size);
  const std::vector<std::uint8_t> copy = image;  // exactly its size, for ASan
  const std::optional<HeaderState> detected = vokt::engine::DetectHeader(copy.data(), copy.size());
  for (const HeaderFamily family : {HeaderFamily::Snes, HeaderFamily::GameBoy,
                                    HeaderFamily::GameBoyAdvance, HeaderFamily::MegaDrive}) {
    const std::optional<HeaderState> read =
        vokt::engine::ReadHeader(family, copy.data(), copy.size());
    std::vector<std::uint8_t> fixed = copy;
    const std::optional<HeaderState> after =
        vokt::engine::FixHeader(family, fixed.data(), fixed.size());
    FUZZ_CHECK(read.has_value() == after.has_value(), "fixing found a header reading did not");
    if (!read) {
      FUZZ_CHECK(fixed == copy, "a fix without a header changed the image");
      continue;
    }
    FUZZ_CHECK(after->holds(), "a sum of %s does not hold after the fix",
               vokt::engine::HeaderFamilyName(family));
    FUZZ_CHECK(OnlySumsDiffer(copy, fixed, *after), "the fix changed bytes outside its sums");
    if (read->holds()) FUZZ_CHECK(fixed == copy, "a fix of sums that hold changed the image");
    if (detected && detected->family == family) {
      const std::optional<HeaderState> again =
          vokt::engine::DetectHeader(fixed.data(), fixed.size());
      FUZZ_CHECK(again && again->family == family && again->holds(),
                 "the fixed image is no longer detected as %s",
                 vokt::engine::HeaderFamilyName(family));
    }
  }
  return 0;
}
