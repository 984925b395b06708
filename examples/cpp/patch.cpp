// Makes the patch that turns ORIGINAL into EDITED (IPS or BPS, from the
// patch's name), applies it to ORIGINAL again to check it, describes it and
// writes it, through <vokt/patch.hpp>. A damaged copy of it is refused with
// the library's status. Usage: patch ORIGINAL EDITED PATCH.ips|PATCH.bps
#include <vokt/patch.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::vector<std::uint8_t> ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: patch ORIGINAL EDITED PATCH.ips|PATCH.bps\n";
    return 2;
  }
  const std::string name = argv[3];
  const bool ips = name.size() > 4 && name.compare(name.size() - 4, 4, ".ips") == 0;
  const std::vector<std::uint8_t> original = ReadFile(argv[1]);
  const std::vector<std::uint8_t> edited = ReadFile(argv[2]);
  try {
    const vokt::patch::Buffer patch =
        vokt::patch::Create(original.data(), original.size(), edited.data(), edited.size(),
                            ips ? vokt::patch::Format::IPS : vokt::patch::Format::BPS);
    const vokt::patch::Applied applied =
        vokt::patch::Apply(original.data(), original.size(), patch.data(), patch.size());
    if (!std::equal(applied.target.begin(), applied.target.end(), edited.begin(), edited.end())) {
      std::cerr << "the patch does not make the edited image\n";
      return 1;
    }
    std::size_t entries = 0;
    const vokt::patch::Info info = vokt::patch::Describe(
        patch.data(), patch.size(), [&](const vokt::patch::Entry&) { ++entries; });
    if (entries != info.entries) {
      std::cerr << "the entries told are not the entries counted\n";
      return 1;
    }
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(patch.data()),
               static_cast<std::streamsize>(patch.size()));
    std::cout << (ips ? "IPS" : "BPS") << " patch of " << patch.size() << " bytes, " << info.entries
              << " entries, applied and checked\n";

    // A BPS patch with a byte changed fails its own CRC-32.
    if (!ips) {
      std::vector<std::uint8_t> damaged(patch.begin(), patch.end());
      damaged[damaged.size() / 2] ^= 0x40;
      try {
        vokt::patch::Apply(original.data(), original.size(), damaged.data(), damaged.size());
        std::cerr << "a damaged patch was applied\n";
        return 1;
      } catch (const vokt::patch::Error& e) {
        std::cout << "damaged: " << e.status() << " " << e.what() << "\n";
      }
    }
  } catch (const vokt::patch::Error& e) {
    std::cerr << "patch: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
