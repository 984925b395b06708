// Replays inputs through a harness without libFuzzer: each file named on the
// command line, and each file in each folder named there, goes to
// LLVMFuzzerTestOneInput once. With it the checked-in seeds and the inputs of
// faults once found run as ordinary tests in any build, GCC's included.
//
// Arguments that start with '-' are libFuzzer's options (the seed tests pass
// -runs=0) and are ignored. A harness reports a fault by aborting, as it does
// under libFuzzer; the name of the file it was given is printed before each
// input, so that the last line names the one that stopped it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A harness may set itself up once; most do not.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The files to replay: a file as given, a folder's regular files (and
// those of its subfolders) in name order, so that runs are repeatable.
// Returns false, having said why, when a name is neither.
bool Collect(const fs::path& name, std::vector<fs::path>& files) {
  std::error_code ec;
  if (fs::is_regular_file(name, ec)) {
    files.push_back(name);
    return true;
  }
  if (!fs::is_directory(name, ec)) {
    std::fprintf(stderr, "replay: %s is no file or folder\n", name.c_str());
    return false;
  }
  std::vector<fs::path> found;
  for (fs::recursive_directory_iterator it(name, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) found.push_back(it->path());
  }
  if (ec) {
    std::fprintf(stderr, "replay: cannot read the folder %s: %s\n", name.c_str(),
                 ec.message().c_str());
    return false;
  }
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

bool ReadWhole(const fs::path& file, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> files;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    named = true;
    if (!Collect(arg, files)) return 2;
  }
  if (!named) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  for (const fs::path& file : files) {
    if (!ReadWhole(file, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
      return 2;
    }
    std::fprintf(stderr, "replay: %s\n", file.c_str());
    // A copy of its own, as libFuzzer gives, so that a read past the end
    // meets the end of an allocation; never a null pointer, even when empty.
    std::vector<std::uint8_t> input;
    input.reserve(std::max<std::size_t>(bytes.size(), 1));
    input.assign(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return files.empty() ? 1 : 0;
}
