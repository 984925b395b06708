#include "quorvane/undo_record.h"

#include <cstring>

namespace quorvane {

namespace {
constexpr char kMagic[] = "quorvane undo 1\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;  // 16

std::uint64_t Fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t Get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
}  // namespace

std::string UndoPathFor(const std::string& image) { return image + ".quorvane-undo"; }

std::vector<std::uint8_t> EncodeUndo(const UndoRecord& record) {
  std::vector<std::uint8_t> out(kMagic, kMagic + kMagicSize);
  Put64(out, record.offset);
  Put64(out, record.old_bytes.size());
  out.insert(out.end(), record.old_bytes.begin(), record.old_bytes.end());
  out.insert(out.end(), record.new_bytes.begin(), record.new_bytes.end());
  Put64(out, Fnv1a(out.data(), out.size()));
  return out;
}

std::optional<UndoRecord> DecodeUndo(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kFixed = kMagicSize + 8 + 8 + 8;
  if (bytes.size() < kFixed || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
    return std::nullopt;
  }
  const std::uint64_t n = Get64(bytes.data() + kMagicSize + 8);
  if (n > (bytes.size() - kFixed) / 2 || kFixed + 2 * n != bytes.size()) return std::nullopt;
  const std::size_t body = bytes.size() - 8;
  if (Fnv1a(bytes.data(), body) != Get64(bytes.data() + body)) return std::nullopt;
  UndoRecord r;
  r.offset = Get64(bytes.data() + kMagicSize);
  const auto* old = bytes.data() + kMagicSize + 16;
  r.old_bytes.assign(old, old + n);
  r.new_bytes.assign(old + n, old + 2 * n);
  return r;
}

}  // namespace quorvane
