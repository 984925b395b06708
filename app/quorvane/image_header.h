// The header checksum of an image file, as info and scan report it: the
// family its header shows (engine/header_checksum.h) and whether each of
// its checksums holds, in words and in JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "engine/header_checksum.h"

namespace quorvane {

// The images of the families are cartridges of at most 64 MiB: a larger
// file is not read for a header.
inline constexpr std::uint64_t kMaxHeaderImage = std::uint64_t{64} << 20;

// The detected header of the file; nullopt when it shows none, is larger
// than kMaxHeaderImage, or is standard input ("-"). JobError when the file
// cannot be read.
std::optional<vokt::engine::HeaderState> DetectImageHeader(const std::string& path);

// "gb (Game Boy) header at 0x0100: header checksum 0x003C holds, global
// checksum 0x1234 does not hold (it should be 0xABCD)"; "none of snes, gb,
// gba, megadrive".
std::string HeaderText(const std::optional<vokt::engine::HeaderState>& header);

// {"family", "title", "layout", "at", "holds", "sums": [{"name", "at",
// "stored", "computed", "holds"}]}, or null.
nlohmann::json HeaderJson(const std::optional<vokt::engine::HeaderState>& header);

}  // namespace quorvane
