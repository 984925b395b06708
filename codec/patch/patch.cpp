// The public entry points: which format, then that format's code.
#include "vokt/patch.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "codec/patch/formats.h"

namespace vokt::patch {

namespace {
constexpr std::size_t kMaxThreads = 4;
}

namespace detail {

std::string Hex(std::uint64_t value, int min_digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", min_digits, static_cast<unsigned long long>(value));
  return text;
}

void Fail(ErrorKind kind, const std::string& message) { throw Error(kind, message); }

void AppendNumber(Bytes& out, std::uint64_t value) {
  for (;;) {
    const auto low = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | low));
      return;
    }
    out.push_back(low);
    --value;
  }
}

std::size_t NumberLength(std::uint64_t value) {
  std::size_t length = 1;
  for (value >>= 7; value != 0; value = (value - 1) >> 7) ++length;
  return length;
}

}  // namespace detail

const char* FormatName(Format format) noexcept { return format == Format::IPS ? "IPS" : "BPS"; }

std::optional<Format> FormatFromName(std::string_view file_name) noexcept {
  if (file_name.size() < 5) return std::nullopt;  // at least one character before ".ips"
  const std::string_view tail = file_name.substr(file_name.size() - 4);
  if (tail[0] != '.') return std::nullopt;
  const char* folded[] = {".ips", ".bps"};
  for (int which = 0; which < 2; ++which) {
    bool same = true;
    for (std::size_t i = 1; i < 4; ++i) {
      const char c = tail[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      same = same && lower == folded[which][i];
    }
    if (same) return which == 0 ? Format::IPS : Format::BPS;
  }
  return std::nullopt;
}

std::optional<Format> FormatFromMagic(std::span<const std::uint8_t> patch) noexcept {
  if (patch.size() >= 5 && std::memcmp(patch.data(), "PATCH", 5) == 0) return Format::IPS;
  if (patch.size() >= 4 && std::memcmp(patch.data(), "BPS1", 4) == 0) return Format::BPS;
  return std::nullopt;
}

static Format RequireFormat(std::span<const std::uint8_t> patch) {
  const std::optional<Format> format = FormatFromMagic(patch);
  if (!format) {
    detail::Fail(ErrorKind::NotAPatch,
                 "this is not a patch: it starts with neither \"PATCH\" (IPS) nor \"BPS1\" (BPS)");
  }
  return *format;
}

std::vector<std::uint8_t> Create(std::span<const std::uint8_t> source,
                                 std::span<const std::uint8_t> target,
                                 const CreateOptions& options) {
  return options.format == Format::IPS ? detail::CreateIps(source, target, options)
                                       : detail::CreateBps(source, target, options);
}

std::vector<std::uint8_t> Apply(std::span<const std::uint8_t> source,
                                std::span<const std::uint8_t> patch, const ApplyOptions& options) {
  return RequireFormat(patch) == Format::IPS ? detail::ApplyIps(source, patch, options)
                                             : detail::ApplyBps(source, patch, options);
}

Description Describe(std::span<const std::uint8_t> patch) {
  return RequireFormat(patch) == Format::IPS ? detail::DescribeIps(patch)
                                             : detail::DescribeBps(patch);
}

const char* BpsActionName(BpsAction action) noexcept {
  switch (action) {
    case BpsAction::SourceRead: return "SourceRead";
    case BpsAction::TargetRead: return "TargetRead";
    case BpsAction::SourceCopy: return "SourceCopy";
    case BpsAction::TargetCopy: return "TargetCopy";
  }
  return "?";
}

SourceMatch MatchSource(const Description& patch, std::span<const std::uint8_t> source) {
  SourceMatch match;
  match.crc = Crc32(source);
  if (patch.format == Format::IPS) {
    match.size_matches = match.crc_matches = true;
  } else {
    match.size_matches = source.size() == patch.source_size;
    match.crc_matches = match.crc == patch.source_crc;
  }
  return match;
}

namespace {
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

}  // namespace vokt::patch
