// The build manifest: a TOML file, written by hand, that says which image a
// build starts from, which new image it makes, and which streams go where.
//
//   base   = "Marrowfen (U).bin"    # read, never written
//   output = "build/Marrowfen (T).bin"
//   patch  = "build/marrowfen-t.bps" # optional
//   mode   = "auto"                 # greedy | smallest | auto (the default)
//   fill   = 0xFF                   # what freed bytes become (default 0xFF)
//   reuse_rooms = false             # rooms that streams leave become free space
//   align  = 2                      # moved streams start on this boundary (default 1)
//   checksum = "auto"               # snes | gb | gba | megadrive | auto: fixed after the build
//
//   [[free]]                        # space moved streams may go into
//   start = 0x1F0000
//   end   = 0x200000                # exclusive
//   fill  = 0xFF                    # optional: what its unused part becomes
//
//   [[stream]]
//   name     = "intro dialogue"     # optional: the input's path otherwise
//   offset   = 0x2000
//   input    = "text/intro.bin"
//   room     = 0x800                # optional: the stream there now, by default
//   mode     = "smallest"           # optional
//   align    = 4                    # optional: this stream's own boundary
//   pointers = [ { at = 0x10234, format = "le32", base = 0x08000000 } ]
//
//   [[stream]]                      # a script, encoded into the block there
//   offset   = 0x3000
//   input    = "text/chapter1.txt"  # or .po
//   text     = { table = "game.tbl", pointers = { at = 0, count = 120, format = "le16", base = 0 }
//   }
//
// Reading it is two steps, both of which only collect problems (each with
// the manifest line it is about) so that the user sees all of them at once:
// ParseManifest reads the text and its keys, CheckManifest holds it against
// the base image and the inputs. Neither touches a file: the build, the
// tests and the fuzzer hand them what they need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/header_checksum.h"
#include "engine/insert_plan.h"
#include "engine/pointer_format.h"
#include "text/pointers.h"

namespace quorvane {

// A stream's packing mode: the insert modes, as quorvane insert --mode has them.
using ModeChoice = vokt::engine::InsertMode;

struct Problem {
  std::size_t line = 0;  // 0: about the manifest as a whole
  std::string text;
  std::size_t column = 0;  // 0: not said
};

struct ManifestPointer {
  std::uint64_t at = 0;
  const vokt::PointerFormat* format = nullptr;
  std::uint64_t base = 0;
  bool check = true;  // the pointer must hold the stream's old address
  std::size_t line = 0;
  bool located = true;  // false when "at" is missing or unreadable: not checked
  std::optional<std::uint64_t> at_as_hex = std::nullopt;  // "at" in decimal, its digits read as hex
};

// A stream whose input is a script: the build encodes it with the table
// into the block of the stream now at its offset, as `quorvane text encode
// --into` does, and packs that block.
struct ManifestText {
  std::string table;  // as the build opens it
  std::optional<vokt::text::PointerTable> pointers;
  std::size_t line = 0;
};

struct ManifestStream {
  std::string name;
  std::uint64_t offset = 0;
  // False when "offset" is missing or unreadable: the checks against the
  // image leave the stream out rather than report a stream at 0.
  bool located = true;
  // An offset written in decimal of two digits or more: the value its
  // digits have as hexadecimal ("offset = 2000": 0x2000), for the hint
  // when no stream is at the decimal one.
  std::optional<std::uint64_t> offset_as_hex = std::nullopt;
  std::string input;  // as the build opens it: relative to the manifest's folder
  std::optional<std::uint64_t> room;
  std::optional<ModeChoice> mode;
  std::optional<std::uint64_t> align;  // the manifest's align otherwise
  std::vector<ManifestPointer> pointers;
  std::optional<ManifestText> text;
  std::size_t line = 0;
};

struct FreeRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  std::optional<std::uint8_t> fill;
  std::size_t line = 0;
  bool located = true;  // false when "start" or "end" is missing or unreadable: not checked
};

struct Manifest {
  std::string base;  // paths as the build opens them
  std::string output;
  std::string patch;  // empty: none
  std::size_t base_line = 0, output_line = 0, patch_line = 0;
  // Whether the output (the patch) as the manifest writes it lies outside
  // the manifest's folder: an absolute path, or one that climbs out by "..".
  bool output_outside = false, patch_outside = false;
  ModeChoice mode = ModeChoice::Auto;
  std::uint8_t fill = 0xFF;
  bool reuse_rooms = false;
  std::uint64_t align = 1;  // a power of two: where a moved stream may start
  // The header checksum to fix after the build: a family's name, "auto"
  // (the family the base image's header shows), or empty for none.
  std::string checksum;
  std::size_t checksum_line = 0;
  // The family whose checksum the build fixes: set by the build's checks
  // from `checksum` (for "auto", the base image's family).
  std::optional<vokt::engine::HeaderFamily> header;
  std::vector<FreeRange> free;
  std::vector<ManifestStream> streams;
};

// Reads the manifest's text; `path` is the manifest's own path, which the
// paths in it are relative to. Problems are appended to `problems`; the
// manifest returned holds whatever could be read. Throws only bad_alloc.
Manifest ParseManifest(std::string_view text, const std::string& path,
                       std::vector<Problem>& problems);

// `path` as seen from the folder of `manifest`: unchanged when absolute.
std::string ResolveBeside(const std::string& manifest, const std::string& path);

// What the checks need to know about the files a manifest names.
struct BuildFiles {
  const std::uint8_t* base = nullptr;  // the whole base image
  std::size_t base_size = 0;
  // The size of the input of that path, or -1 when there is no such file.
  std::function<std::int64_t(const std::string&)> input_size;
  unsigned threads = 1;  // for decoding the streams there
  // The length of the clean stream at an offset, when an earlier build found
  // it there and the bytes it read are still the same (the room cache's);
  // nothing when unknown. Called from several threads at once; may be empty.
  std::function<std::optional<std::size_t>(std::uint64_t offset)> known_room;
  // Told of each room found for an offset without a given room, known or
  // decoded, in the manifest's order. May be empty.
  std::function<void(std::uint64_t offset, std::size_t length)> found_room;
};

// Holds the manifest against the base image and the inputs: streams and
// rooms inside the image and apart from each other, a clean stream at every
// offset without a given room (whose length becomes the room), free ranges
// inside the image and off every room and each other, pointers inside the
// image and off rooms, free ranges and each other, holding their stream's
// address unless unchecked, and inputs of 1 to 65535 bytes (a script may be
// longer: the block it makes is checked when it is encoded). Fills in every stream's room. Appends
// problems; throws only bad_alloc.
void CheckManifest(Manifest& manifest, const BuildFiles& files, std::vector<Problem>& problems);

}  // namespace quorvane
