/*
 * Turns an UndoRecord into the bytes of its file and back. Encoding lays down the fixed part,
 * hashes it together with both byte runs and ends with that hash. Decoding first judges the fixed
 * part alone in DecodeUndoHeader; TakeUndo then checks the lengths, and after them the checksum,
 * before it builds a record. The order of the Put64 calls in EncodeUndoHeader and the offsets read
 * in DecodeUndoHeader describe one layout, so they have to change together.
 */
#include "quorvane/undo_record.h"

#include <cstring>

namespace quorvane {

namespace {
constexpr char kMagic[] = "quorvane undo 2\n";
// Leaves out the literal's terminating zero. These 16 bytes and six 8-byte numbers make up the 64
// of kUndoHeaderSize.
constexpr std::size_t kMagicSize = sizeof kMagic - 1;  // 16
constexpr char kSuffix[] = ".quorvane-undo";

constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;
// Takes the running hash and returns it, so hashing pieces in turn equals hashing them joined.
// UndoChecksum goes piece by piece and TakeUndo in one pass, and both must reach the same value.
std::uint64_t Fnv1a(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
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

std::string UndoPathFor(const std::string& image) { return image + kSuffix; }

bool IsUndoPath(const std::string& path) {
  const std::size_t n = sizeof kSuffix - 1;
  // A path that is nothing but the suffix does not count, since no image name would be left.
  return path.size() > n && path.compare(path.size() - n, n, kSuffix) == 0;
}

std::vector<std::uint8_t> EncodeUndoHeader(const UndoRecord& record) {
  std::vector<std::uint8_t> out(kMagic, kMagic + kMagicSize);
  Put64(out, record.device);
  Put64(out, record.file_index);
  Put64(out, record.offset);
  Put64(out, record.old_bytes.size());
  Put64(out, record.new_bytes.size());
  Put64(out, record.fill);
  return out;
}

std::uint64_t UndoChecksum(const UndoRecord& record, const std::vector<std::uint8_t>& header) {
  std::uint64_t h = Fnv1a(kFnvStart, header.data(), header.size());
  h = Fnv1a(h, record.old_bytes.data(), record.old_bytes.size());
  return Fnv1a(h, record.new_bytes.data(), record.new_bytes.size());
}

std::vector<std::uint8_t> EncodeUndo(const UndoRecord& record) {
  std::vector<std::uint8_t> out = EncodeUndoHeader(record);
  const std::uint64_t sum = UndoChecksum(record, out);
  out.insert(out.end(), record.old_bytes.begin(), record.old_bytes.end());
  out.insert(out.end(), record.new_bytes.begin(), record.new_bytes.end());
  Put64(out, sum);
  return out;
}

std::optional<UndoHeader> DecodeUndoHeader(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kUndoHeaderSize || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
    return std::nullopt;
  }
  const std::uint8_t* p = bytes.data() + kMagicSize;
  UndoHeader h;
  h.device = Get64(p);
  h.file_index = Get64(p + 8);
  h.offset = Get64(p + 16);
  h.span = Get64(p + 24);
  h.head = Get64(p + 32);
  const std::uint64_t fill = Get64(p + 40);
  if (h.head > h.span || fill > 0xFF) return std::nullopt;
  h.fill = static_cast<std::uint8_t>(fill);
  return h;
}

std::optional<UndoRecord> DecodeUndo(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> copy = bytes;
  return TakeUndo(copy);
}

std::optional<UndoRecord> TakeUndo(std::vector<std::uint8_t>& bytes) {
  const std::optional<UndoHeader> h = DecodeUndoHeader(bytes);
  if (!h) return std::nullopt;
  // Both lengths are checked against what is there before they are added,
  // so that no sum of them can wrap.
  const std::size_t body = bytes.size() - kUndoHeaderSize;
  // Each subtraction is guarded by the test before it. With a body of 108 bytes, 100 remain beside
  // the checksum, so a span of 60 allows a head of at most 40. The final comparison also refuses
  // surplus bytes.
  if (body < 8 || h->span > body - 8 || h->head > body - 8 - h->span ||
      kUndoHeaderSize + h->span + h->head + 8 != bytes.size()) {
    return std::nullopt;
  }
  const std::size_t end = bytes.size() - 8;
  if (Fnv1a(kFnvStart, bytes.data(), end) != Get64(bytes.data() + end)) return std::nullopt;
  UndoRecord r;
  r.device = h->device;
  r.file_index = h->file_index;
  r.offset = h->offset;
  r.fill = h->fill;
  const auto span = static_cast<std::ptrdiff_t>(h->span);
  const auto headAt = bytes.begin() + static_cast<std::ptrdiff_t>(kUndoHeaderSize) + span;
  // The head has to be copied out before the erase below, which shifts the buffer and invalidates
  // headAt.
  r.new_bytes.assign(headAt, headAt + static_cast<std::ptrdiff_t>(h->head));
  // The old bytes are the buffer itself, moved down over the fixed part.
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kUndoHeaderSize));
  // Cuts off the new head and the checksum, which still follow the old bytes.
  bytes.resize(h->span);
  r.old_bytes = std::move(bytes);
  bytes.clear();
  return r;
}

}  // namespace quorvane
