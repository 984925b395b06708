// The CRC-32 of every native build: zlib's, spread over threads for large
// inputs. (The WebAssembly build has neither zlib nor threads; it takes
// crc32_table.cpp's in one pass.)
#include <zlib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "codec/patch/patch_core.h"

namespace vokt::patch_core {

namespace {
constexpr std::size_t kMaxThreads = 4;

// One thread's CRC-32 of its bytes. zlib takes 32-bit lengths: larger inputs
// go in pieces.
std::uint32_t SerialCrc32(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < size;) {
    const std::size_t piece = std::min(kPiece, size - done);
    crc = crc32(crc, data + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<std::uint32_t>(crc);
}
}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) noexcept {
  // zlib's CRC-32 runs at about 1 GB/s, so a large image's takes tens of
  // milliseconds; its parts go to threads, and crc32_combine joins their
  // CRCs (in time logarithmic in a part's length).
  constexpr std::size_t kPart = std::size_t{4} << 20;
  constexpr std::size_t kMaxPart = std::size_t{1} << 30;  // crc32_combine's length is a long
  const std::size_t threads = std::min<std::size_t>(
      {kMaxThreads, std::max(1u, std::thread::hardware_concurrency()), bytes.size() / kPart});
  if (threads < 2) return SerialCrc32(bytes.data(), bytes.size());
  std::size_t part = (bytes.size() + threads - 1) / threads;
  part = std::min(part, kMaxPart);
  const std::size_t parts = (bytes.size() + part - 1) / part;
  std::vector<std::uint32_t> crcs(parts);
  try {
    std::vector<std::jthread> workers;
    for (std::size_t first = 0; first < threads; ++first) {
      workers.emplace_back([&, first] {
        for (std::size_t i = first; i < parts; i += threads) {
          const std::size_t at = i * part;
          crcs[i] = SerialCrc32(bytes.data() + at, std::min(part, bytes.size() - at));
        }
      });
    }
  } catch (...) {
    // No threads to be had (or no memory for them): one pass.
    return SerialCrc32(bytes.data(), bytes.size());
  }
  uLong crc = crcs[0];
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t length = std::min(part, bytes.size() - i * part);
    crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(length));
  }
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t Crc32(std::uint32_t crc_before, std::span<const std::uint8_t> bytes) noexcept {
  // The bytes' own CRC-32 (on threads when they are many), joined to the one
  // before; a piece of more than crc32_combine's long goes in parts.
  constexpr std::size_t kMaxPart = std::size_t{1} << 30;
  uLong crc = crc_before;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t part = std::min(kMaxPart, bytes.size() - done);
    crc = crc32_combine(crc, Crc32(bytes.subspan(done, part)), static_cast<z_off_t>(part));
    done += part;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace vokt::patch_core
