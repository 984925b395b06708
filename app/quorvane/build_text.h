// The scripts of a build: each text stream's script encoded with its table
// into the block of the stream now at its offset of the base, as `quorvane
// text encode --into` does, so that the build packs, places and repoints
// that block like any input.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quorvane/manifest.h"

namespace quorvane {

// One element per stream of the manifest: the encoded block of a text
// stream, nothing for the others. Reads each table and script; every
// problem (a file that cannot be read, a table or script line at fault, a
// text the table cannot encode, a block of no or more than 65535 bytes) is
// appended with the stream's manifest line and the file's own line and
// column. The streams at the offsets must be checked (CheckManifest) first;
// a text stream whose offset holds no clean stream is left out.
std::vector<std::optional<std::vector<std::uint8_t>>> EncodeScripts(
    const Manifest& manifest, const std::vector<std::uint8_t>& base,
    std::vector<Problem>& problems);

}  // namespace quorvane
