// A plain BPS applier, written from the published layout to be read, not to
// be fast, and sharing no code with the patch library (not even the CRC-32,
// computed here bit by bit): the tests hold every BPS patch the library
// writes, and every answer of its reader, against it.
//
// It refuses, naming why: a missing magic, a patch too short for its footer,
// a number that runs into the footer or past 64 bits, metadata past the
// footer, any action reaching outside the source, the patch's actions, the
// target written so far or the declared target size, actions that make
// another size than declared, and any of the three checksums failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vokt::model {

// 128 bits, so that no sum of the number code can wrap before it is checked.
__extension__ typedef unsigned __int128 Wide;

inline std::uint32_t Crc32Model(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

struct BpsModelResult {
  bool ok = false;
  std::string refusal;  // why not, when not ok
  // The target made; empty when refused, except for a "target crc" refusal,
  // which keeps what the actions made.
  std::vector<std::uint8_t> target;
};

inline BpsModelResult ApplyBpsModel(const std::vector<std::uint8_t>& source,
                                    const std::vector<std::uint8_t>& patch) {
  BpsModelResult r;
  auto refuse = [&](const char* why) {
    r.ok = false;
    r.refusal = why;
    r.target.clear();
    return r;
  };
  if (patch.size() < 4 || patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' ||
      patch[3] != '1') {
    return refuse("magic");
  }
  if (patch.size() < 4 + 12) return refuse("short");
  const std::size_t end = patch.size() - 12;
  std::size_t i = 4;
  bool bad_number = false;
  auto number = [&]() -> Wide {
    Wide v = 0, shift = 1;
    for (int n = 0; n < 11; ++n) {
      if (i >= end) break;
      const std::uint8_t x = patch[i++];
      v += (x & 0x7F) * shift;
      if (x & 0x80) {
        if (v > UINT64_MAX) break;
        return v;
      }
      shift <<= 7;
      v += shift;
    }
    bad_number = true;
    return 0;
  };
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{patch[at]} | std::uint32_t{patch[at + 1]} << 8 |
           std::uint32_t{patch[at + 2]} << 16 | std::uint32_t{patch[at + 3]} << 24;
  };
  const Wide source_size = number();
  const Wide target_size = number();
  const Wide metadata_size = number();
  if (bad_number) return refuse("number");
  if (metadata_size > end - i) return refuse("metadata");
  i += static_cast<std::size_t>(metadata_size);
  if (Crc32Model(patch.data(), patch.size() - 4) != le32(end + 8)) return refuse("patch crc");
  if (source_size != source.size()) return refuse("source size");
  if (Crc32Model(source.data(), source.size()) != le32(end)) return refuse("source crc");
  if (target_size > (1u << 30)) return refuse("target too large for the model");

  std::vector<std::uint8_t>& out = r.target;
  Wide source_rel = 0, target_rel = 0;
  while (i < end) {
    const Wide d = number();
    if (bad_number) return refuse("number");
    const unsigned command = static_cast<unsigned>(d & 3);
    const Wide length = (d >> 2) + 1;
    if (out.size() + length > target_size) return refuse("past target size");
    if (command == 0) {
      for (Wide k = 0; k < length; ++k) {
        if (out.size() >= source.size()) return refuse("source read past source");
        out.push_back(source[out.size()]);
      }
    } else if (command == 1) {
      for (Wide k = 0; k < length; ++k) {
        if (i >= end) return refuse("target read past patch");
        out.push_back(patch[i++]);
      }
    } else {
      const Wide e = number();
      if (bad_number) return refuse("number");
      Wide& rel = command == 2 ? source_rel : target_rel;
      const Wide delta = e >> 1;
      if (e & 1) {
        if (delta > rel) return refuse("offset below 0");
        rel -= delta;
      } else {
        rel += delta;
      }
      for (Wide k = 0; k < length; ++k) {
        if (command == 2) {
          if (rel >= source.size()) return refuse("source copy past source");
          out.push_back(source[static_cast<std::size_t>(rel)]);
        } else {
          if (rel >= out.size()) return refuse("target copy past written");
          out.push_back(out[static_cast<std::size_t>(rel)]);
        }
        ++rel;
      }
    }
  }
  if (out.size() != target_size) return refuse("target size");
  if (Crc32Model(out.data(), out.size()) != le32(end + 4)) {
    r.refusal = "target crc";  // the target made is kept: the fuzzer puts its CRC in
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace vokt::model
