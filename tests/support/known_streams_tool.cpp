// Puts the known streams where programs other than the unit tests read them:
// the fuzzers' seed folders and the fixtures of the Windows script.
//
//   known_streams packed NAME   the source bytes of stream NAME, to stdout
//   known_streams plain NAME    the bytes it packs from (when a packer writes it)
//   known_streams seeds DIR     checks that DIR/decoder and DIR/roundtrip hold
//                               a seed for every stream; --write makes them
//
// A decoder seed is one control byte (0x5A: a full-size destination filled
// with 0x5A, see fuzz/decoder_fuzzer.cpp) and the stream; a round-trip seed
// is the plain bytes. Other files in the folders (hand-made seeds, inputs of
// faults once found) are left alone.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/bytes.h"
#include "support/known_streams.h"

namespace {

using vokt::test::Bytes;
using vokt::test::Hex;
using vokt::test::kKnownStreams;
using vokt::test::KnownStream;

constexpr std::uint8_t kDecoderControl = 0x5A;

bool WriteAll(std::FILE* f, const Bytes& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
}

// Checks (or, when `write`, writes) one seed file; returns whether it holds
// `want`.
bool Seed(const std::string& path, const Bytes& want, bool write) {
  if (write) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(want.data()),
              static_cast<std::streamsize>(want.size()));
    if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes have{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "missing seed %s (make it with: known_streams seeds DIR --write)\n",
                 path.c_str());
    return false;
  }
  if (have != want) {
    std::fprintf(stderr, "seed %s differs from the known stream of that name\n", path.c_str());
    return false;
  }
  return true;
}

int Seeds(const std::string& dir, bool write) {
  bool ok = true;
  int count = 0;
  for (const KnownStream& k : kKnownStreams) {
    Bytes decoder{kDecoderControl};
    const Bytes packed = Hex(k.packed);
    decoder.insert(decoder.end(), packed.begin(), packed.end());
    ok = Seed(dir + "/decoder/" + k.name, decoder, write) && ok;
    ++count;
    if (k.plain != nullptr) {
      ok = Seed(dir + "/roundtrip/" + k.name, Hex(k.plain), write) && ok;
      ++count;
    }
  }
  if (ok) std::printf("%d seeds %s\n", count, write ? "written" : "as in the table");
  return ok ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: known_streams packed NAME | plain NAME | seeds DIR [--write]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  const std::string arg = argv[2];
  if (what == "seeds") {
    if (argc > 4 || (argc == 4 && std::string(argv[3]) != "--write")) return Usage();
    return Seeds(arg, argc == 4);
  }
  if (argc != 3 || (what != "packed" && what != "plain")) return Usage();
  for (const KnownStream& k : kKnownStreams) {
    if (arg != k.name) continue;
    const char* hex = what == "packed" ? k.packed : k.plain;
    if (hex == nullptr) {
      std::fprintf(stderr, "no packer writes the stream %s\n", k.name);
      return 1;
    }
    return WriteAll(stdout, Hex(hex)) ? 0 : 1;
  }
  std::fprintf(stderr, "no known stream named %s\n", arg.c_str());
  return 1;
}
