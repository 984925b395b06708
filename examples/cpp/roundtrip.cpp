// Packs a text into one stream, smallest mode, and unpacks it again, through
// <vokt/codec.hpp>.
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>
#include <vokt/codec.hpp>

int main() {
  const std::string_view text = "ABCDABCDXYXYXYABCD, and ABCDABCD once more";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());

  vokt::Codec codec;  // keeps its working memory for the next pack
  // Sized for the worst case and never shrunk afterwards, so p.written, not packed.size(), tells
  // where the stream ends.
  std::vector<std::uint8_t> packed(vokt::PackBound(text.size()));
  const vokt::Result p =
      codec.Pack(bytes, text.size(), packed.data(), packed.size(), vokt::PackMode::Smallest);
  if (!p.ok()) {
    std::fprintf(stderr, "pack: %s\n", vokt::StatusText(p.status));
    return 1;
  }
  // Enough for a stream Pack has just made; cpp_front.cpp takes kUnpackRoom, which holds whatever
  // arbitrary bytes unpack to.
  std::vector<std::uint8_t> unpacked(vokt::kMaxUnpackedSize);
  const vokt::Result u = codec.Unpack(packed.data(), p.written, unpacked.data(), unpacked.size());
  if (!u.ok()) {
    std::fprintf(stderr, "unpack: %s\n", vokt::StatusText(u.status));
    return 1;
  }
  // The vector keeps its full size, so the view stops at u.written; != then compares the length as
  // well as the bytes.
  if (std::string_view(reinterpret_cast<const char*>(unpacked.data()), u.written) != text) {
    std::fprintf(stderr, "the bytes came back different\n");
    return 1;
  }
  std::printf("%zu bytes packed into %zu and back\n", u.written, p.written);
  return 0;
}
