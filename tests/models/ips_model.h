// A plain IPS applier, written from the published layout to be read, not to
// be fast, and sharing no code with the patch library: the tests hold every
// IPS patch the library writes, and every answer of its reader, against it.
//
// It refuses what the layout does not allow: a patch not starting with
// "PATCH", a record cut short, a run of count 0, anything after "EOF" but a
// 3-byte truncation size. A truncation size past the patched image's end
// grows it with zeros, as the appliers in use do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vokt::model {

inline std::optional<std::vector<std::uint8_t>> ApplyIpsModel(
    const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& patch) {
  std::vector<std::uint8_t> out = source;
  std::size_t i = 0;
  auto has = [&](std::size_t n) { return patch.size() >= i + n; };
  auto byte = [&]() -> std::uint32_t { return patch[i++]; };
  if (!has(5) || patch[0] != 'P' || patch[1] != 'A' || patch[2] != 'T' || patch[3] != 'C' ||
      patch[4] != 'H') {
    return std::nullopt;
  }
  i = 5;
  while (true) {
    if (!has(3)) return std::nullopt;
    if (patch[i] == 'E' && patch[i + 1] == 'O' && patch[i + 2] == 'F') {
      i += 3;
      break;
    }
    std::uint32_t offset = byte() << 16;
    offset |= byte() << 8;
    offset |= byte();
    if (!has(2)) return std::nullopt;
    std::uint32_t size = byte() << 8;
    size |= byte();
    if (size > 0) {
      if (!has(size)) return std::nullopt;
      for (std::uint32_t k = 0; k < size; ++k) {
        if (offset + k >= out.size()) out.resize(offset + k + 1, 0);
        out[offset + k] = patch[i++];
      }
    } else {
      if (!has(3)) return std::nullopt;
      std::uint32_t count = byte() << 8;
      count |= byte();
      const auto value = static_cast<std::uint8_t>(byte());
      if (count == 0) return std::nullopt;
      for (std::uint32_t k = 0; k < count; ++k) {
        if (offset + k >= out.size()) out.resize(offset + k + 1, 0);
        out[offset + k] = value;
      }
    }
  }
  if (patch.size() == i) return out;
  if (patch.size() != i + 3) return std::nullopt;
  std::uint32_t size = byte() << 16;
  size |= byte() << 8;
  size |= byte();
  out.resize(size, 0);
  return out;
}

}  // namespace vokt::model
