// The fuzzers' long seeds, made at build time instead of kept in the tree:
// inputs that reach the paths short inputs never do, which libFuzzer does not
// grow into by itself (it rarely lengthens an input past a few KiB).
//
//   fuzz_seeds write FOLDER      writes FOLDER/<harness>/<name> for each
//   fuzz_seeds check FOLDER...   checks that the seeds in the folders (each
//                                named for its harness) still reach them
//
// The paths, and what reaches them:
//   * 64 KiB streams: 65535 bytes of text packed, the largest input and
//     output the format has, where position fields are 16 bits wide;
//   * literal runs over 2 KiB: random bytes between repeated text, whose
//     count codes take the longest forms;
//   * the hand-over to the suffix array: 3-byte keys that all fall into a
//     few entries of the match finder's head table, so that its chains fill
//     with positions that only hash alike and the search runs past its
//     allowance;
//   * the refusal of a stream over 65535 bytes: 65400 random bytes (which
//     the smallest mode still packs), 65535 for the library's front.
// `check` holds the seeds against those paths by what they do, not by how
// they were made, so a change of the seeds or of the codec (a larger
// allowance, say) that loses one fails the ctest fuzz_seeds_reach_long_paths.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "codec/match_finder.h"
#include "codec/stream_walk.h"
#include "models/colliding_keys.h"
#include "support/bytes.h"
#include "vokt/codec.hpp"

namespace {

namespace fs = std::filesystem;
using vokt::test::Bytes;

constexpr std::size_t kLongRun = 2048;

Bytes Text(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",  "stone ", "door ",  "opens ",  "to ",
                                       "a ",    "hall ",  "where ", "ghosts ", "sing, ",
                                       "and\n", "you ",   "hear ",  "them. ",  "Marrowfen "};
  const Bytes pick = vokt::test::RandomBytes(n, seed, 15);
  Bytes out;
  for (std::size_t i = 0; out.size() < n; ++i) {
    for (const char* c = kWords[pick[i % n]]; *c != '\0' && out.size() < n; ++c) {
      out.push_back(static_cast<std::uint8_t>(*c));
    }
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Packed(const Bytes& plain) {
  Bytes stream(vokt::PackBound(plain.size()));
  const vokt::Result r = vokt::Pack(plain.data(), plain.size(), stream.data(), stream.size());
  if (!r.ok()) {
    std::fprintf(stderr, "fuzz_seeds: a seed of %zu bytes does not pack: %s\n", plain.size(),
                 vokt::StatusText(r.status));
    std::exit(1);
  }
  stream.resize(r.written);
  return stream;
}

void Write(const fs::path& folder, const std::string& harness, const std::string& name,
           const Bytes& bytes) {
  fs::create_directories(folder / harness);
  std::ofstream out(folder / harness / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / harness / name).c_str());
    std::exit(1);
  }
}

int WriteSeeds(const fs::path& folder) {
  struct Plain {
    const char* name;
    Bytes bytes;
    std::size_t before;  // bytes before the stream in the scan's image
  };
  // The 64 KiB stream's image is longer than the scan's piece overlap, so
  // that it is scanned in more than one piece.
  const std::vector<Plain> plains = {
      {"text_64k", Text(vokt::kMaxUnpackedSize, 1), 40000},
      {"long_literal_run", Concat({Text(1500, 2), vokt::test::RandomBytes(3000, 3), Text(1500, 2)}),
       777},
      {"colliding_keys", vokt::test::CollidingKeys(12000, 0, 64, 1), 777},
  };
  for (const Plain& p : plains) {
    const Bytes stream = Packed(p.bytes);
    Write(folder, "roundtrip", p.name, p.bytes);
    Write(folder, "decoder", p.name, Concat({{0x00}, stream}));
    // A destination of exactly the unpacked size.
    Write(folder, "decoder", std::string(p.name) + "_exact_room", Concat({{0xC1}, stream}));
    Write(folder, "stream_walk", p.name, stream);
    // An image with the stream inside, between bytes that hold none.
    Write(folder, "scan", p.name,
          Concat({{0x1F},
                  vokt::test::RandomBytes(p.before, 5),
                  stream,
                  vokt::test::RandomBytes(555, 6)}));
  }
  Write(folder, "roundtrip", "random_65400", vokt::test::RandomBytes(65400, 7));
  // Control bytes: greedy first part, smallest second, 3 bytes of extra
  // room; split in the middle.
  Write(folder, "library", "long_literal_run",
        Concat({{0x0E, 0x80}, Concat({Text(1500, 2), vokt::test::RandomBytes(3000, 3)})}));
  // Packing the second part, all of it, is refused: its stream would pass
  // 65535 bytes.
  Write(folder, "library", "random_65535",
        Concat({{0x00, 0x00}, vokt::test::RandomBytes(vokt::kMaxUnpackedSize, 7)}));
  return 0;
}

Bytes Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the greedy search over `input` hands over to the suffix array.
bool HandsOver(const Bytes& input) {
  if (input.empty() || input.size() > vokt::kMaxUnpackedSize) return false;
  vokt::TMatchFinder finder;
  finder.Start(input.data(), static_cast<std::uint16_t>(input.size()));
  for (std::uint32_t p = 0; p < input.size() && !finder.Indexed();) {
    const vokt::TMatchCandidate m = finder.At(static_cast<std::uint16_t>(p));
    p += m.Len >= 3 ? m.Len : 1;
  }
  return finder.Indexed();
}

struct Reach {
  std::string stream64k, longRun, handOver, input64k;
};

void Look(const std::string& harness, const fs::path& file, Reach& reach) {
  Bytes bytes = Read(file);
  const std::string name = file.string();
  if (harness == "roundtrip") {
    if (bytes.size() == vokt::kMaxUnpackedSize) reach.input64k = name;
    if (HandsOver(bytes)) reach.handOver = name;
    return;
  }
  if (harness == "decoder" && !bytes.empty()) bytes.erase(bytes.begin());
  if (harness != "decoder" && harness != "stream_walk") return;
  const vokt::StreamWalk walk = vokt::WalkStream(bytes.data(), bytes.size(), true);
  if (walk.status != vokt::WalkStatus::Ok) return;
  if (walk.unpacked_size == vokt::kMaxUnpackedSize) reach.stream64k = name;
  for (const vokt::StreamToken& t : walk.tokens) {
    if (t.kind == vokt::TokenKind::LiteralRun && t.length > kLongRun) reach.longRun = name;
  }
}

int CheckSeeds(const std::vector<fs::path>& folders) {
  Reach reach;
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder)) {
      std::fprintf(stderr, "fuzz_seeds: %s is no folder\n", folder.c_str());
      return 1;
    }
    const std::string harness = folder.filename().string();
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) Look(harness, entry.path(), reach);
    }
  }
  int missing = 0;
  const auto report = [&missing](const char* what, const std::string& seed) {
    if (seed.empty()) {
      std::printf("MISSING  %s\n", what);
      ++missing;
    } else {
      std::printf("ok       %s: %s\n", what, seed.c_str());
    }
  };
  report("a round-trip input of 65535 bytes", reach.input64k);
  report("a round-trip input that hands over to the suffix array", reach.handOver);
  report("a stream that unpacks to 65535 bytes", reach.stream64k);
  report("a stream with a literal run of over 2 KiB", reach.longRun);
  return missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 3) return WriteSeeds(argv[2]);
  if (mode == "check" && argc > 2) return CheckSeeds(std::vector<fs::path>(argv + 2, argv + argc));
  std::fprintf(stderr, "usage: fuzz_seeds write FOLDER | fuzz_seeds check FOLDER...\n");
  return 2;
}
