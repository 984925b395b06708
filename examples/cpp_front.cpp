// Packs a text with the library, unpacks it from the middle of a larger
// image, and checks that it came back whole.
#include <cstdio>
#include <string_view>
#include <vector>
#include <vokt/codec.hpp>

int main() {
  const std::string_view text = "ROM hackers pack text, then pack more text, then pack it again.";
  const auto* plain = reinterpret_cast<const std::uint8_t*>(text.data());

  // PackBound(n) bytes always hold the stream of n input bytes.
  vokt::Codec codec;
  std::vector<std::uint8_t> image(vokt::PackBound(text.size()));
  const vokt::Result packed = codec.Pack(plain, text.size(), image.data(), image.size());
  if (!packed.ok()) {
    std::fprintf(stderr, "pack: %s\n", vokt::StatusText(packed.status));
    return 1;
  }
  image.resize(packed.written);
  image.insert(image.end(), {0xFF, 0xFF});  // whatever follows the stream in its file

  // The header tells what a well-formed stream unpacks to; kUnpackRoom holds
  // whatever any bytes unpack to, so a wrong offset cannot make it too small.
  const vokt::Result header = vokt::UnpackedSize(image.data(), image.size());
  if (!header.ok()) return 1;
  std::vector<std::uint8_t> out(vokt::kUnpackRoom);
  const vokt::Result unpacked = codec.Unpack(image.data(), image.size(), out.data(), out.size());
  if (!unpacked.ok()) {
    std::fprintf(stderr, "unpack: %s\n", vokt::StatusText(unpacked.status));
    return 1;
  }
  out.resize(unpacked.written);
  // `consumed` is the stream's own length: the two bytes after it are not part of it.
  std::printf("%zu bytes packed into %zu, unpacked from %zu\n", text.size(), packed.written,
              unpacked.consumed);
  const bool same = unpacked.written == header.written && header.written == text.size() &&
                    std::string_view(reinterpret_cast<const char*>(out.data()), out.size()) == text;
  return same && unpacked.consumed == packed.written ? 0 : 1;
}
