// Where the real inputs come from. Every choice is fixed by the files alone
// (sorted names, fixed offsets), so two runs on one machine read the same
// bytes.
#include "system_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace vokt::bench {
namespace {

namespace fs = std::filesystem;

std::optional<Bytes> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// kSystemInputBytes of data from `offset` on, or nothing when it is shorter.
std::optional<Bytes> Slice(const Bytes& data, std::size_t offset) {
  if (data.size() < offset + kSystemInputBytes) return std::nullopt;
  const auto from = data.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(from, from + static_cast<std::ptrdiff_t>(kSystemInputBytes));
}

// The licence texts one after the other, in name order.
std::optional<SystemInput> LicenceTexts() {
  const fs::path dir = "/usr/share/common-licenses";
  std::error_code error;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
    if (e.is_regular_file(error) && !e.is_symlink(error)) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  Bytes all;
  for (const fs::path& f : files) {
    if (const auto bytes = ReadFile(f)) all.insert(all.end(), bytes->begin(), bytes->end());
  }
  const auto data = Slice(all, 0);
  if (!data) return std::nullopt;
  return SystemInput{"text", dir.string() + "/*, one after the other", *data};
}

// A quarter into the first program of the list that is there: past the
// headers, inside the machine code.
std::optional<SystemInput> ProgramCode() {
  for (const char* name : {"/usr/bin/bash", "/usr/bin/perl", "/usr/bin/python3", "/bin/sh"}) {
    std::error_code error;
    const fs::path path = fs::canonical(name, error);
    if (error) continue;
    const auto bytes = ReadFile(path);
    if (!bytes) continue;
    if (const auto data = Slice(*bytes, bytes->size() / 4)) {
      return SystemInput{"code", std::string(name) + ", from a quarter of its length", *data};
    }
  }
  return std::nullopt;
}

// The first file by path under /usr/share with one of the extensions and at
// least twice the bytes needed, sliced from its middle (past any header).
std::optional<SystemInput> ImageFile(const char* kind, std::initializer_list<const char*> exts) {
  std::error_code error;
  std::optional<fs::path> first;
  const auto options = fs::directory_options::skip_permission_denied;
  for (auto it = fs::recursive_directory_iterator("/usr/share", options, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string ext = it->path().extension().string();
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
    if (it->file_size(error) < 2 * kSystemInputBytes) continue;
    if (!first || it->path() < *first) first = it->path();
  }
  if (!first) return std::nullopt;
  const auto bytes = ReadFile(*first);
  if (!bytes) return std::nullopt;
  const auto data = Slice(*bytes, bytes->size() / 2 - kSystemInputBytes / 2);
  if (!data) return std::nullopt;
  return SystemInput{kind, first->string() + ", from its middle", *data};
}

}  // namespace

std::vector<SystemInput> SystemInputs() {
  std::vector<SystemInput> found;
  for (auto input : {LicenceTexts(), ProgramCode(), ImageFile("png", {".png"}),
                     ImageFile("image", {".ppm", ".pgm", ".pnm", ".bmp", ".tga", ".xpm"})}) {
    if (input) found.push_back(std::move(*input));
  }
  found.push_back({"random", "random bytes (fixed seed)", RandomBytes(kSystemInputBytes, 22)});
  return found;
}

}  // namespace vokt::bench
