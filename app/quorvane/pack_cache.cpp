// The pack cache: one file per entry, named by the hash of the input and the
// mode, holding "QVC3", the mode, the input's length (4 bytes), its hash
// (16 bytes), the hash of the packer's identity (16 bytes), the stream's
// bytes that decoding reads (2 bytes), 1 when a build verified the stream
// (else 0), the stream, and the seal: the hash of every byte before it. An entry of
// another packer has the same name, so a build with a new packer replaces
// it rather than keeping both.
//
// The hash runs two 64-bit lanes over the input eight bytes at a time, each
// a multiply-and-rotate mix with its own constants, and ends each lane with
// the length and a final avalanche. It only has to tell a user's edited
// files apart from their older selves; the read-back of the build stands
// behind it.
#include "quorvane/pack_cache.h"

#include <cstring>
#include <filesystem>

#include "platform/folders.h"
#include "platform/platform.h"
#include "vokt/version.h"

namespace quorvane {

namespace {
constexpr char kMagic[4] = {'Q', 'V', 'C', '3'};
constexpr std::size_t kKeySize = 4 + 1 + 4 + 16 + 16;
constexpr std::size_t kHeadSize = kKeySize + 2 + 1;
constexpr std::size_t kSealSize = 16;

std::uint64_t Rotate(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t Avalanche(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

void Put64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::array<std::uint8_t, 16> ContentHash(const std::uint8_t* data, std::size_t n) {
  std::uint64_t a = 0x9E3779B97F4A7C15ull, b = 0xD6E8FEB86659FD93ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);  // in the machine's byte order: keys are local to it
    a = Rotate((a ^ w) * 0x87C37B91114253D5ull, 31);
    b = Rotate((b + w) * 0x4CF5AD432745937Full, 27) ^ a;
  }
  std::uint64_t tail = 0;
  for (int k = 0; i < n; ++i, ++k) tail |= std::uint64_t{data[i]} << (8 * k);
  a = Avalanche(a ^ tail ^ n);
  b = Avalanche(b + tail * 0x9E3779B97F4A7C15ull + a);
  std::array<std::uint8_t, 16> h{};
  Put64(h.data(), a);
  Put64(h.data() + 8, b);
  return h;
}

std::string PackerIdentity() {
  return std::string("vokt ") + VOKT_VERSION_STRING + " packer " +
         std::to_string(vokt::kPackerRevision);
}

PackCache::PackCache(std::string folder, const std::string& packer)
    : folder_(std::move(folder)),
      packer_(ContentHash(reinterpret_cast<const std::uint8_t*>(packer.data()), packer.size())) {}

std::string PackCache::EntryPath(const std::vector<std::uint8_t>& plain, vokt::PackMode mode,
                                 std::vector<std::uint8_t>& key) const {
  const std::array<std::uint8_t, 16> hash = ContentHash(plain.data(), plain.size());
  key.assign(kMagic, kMagic + 4);
  key.push_back(static_cast<std::uint8_t>(mode));
  for (int k = 0; k < 4; ++k) key.push_back(static_cast<std::uint8_t>(plain.size() >> (8 * k)));
  key.insert(key.end(), hash.begin(), hash.end());
  key.insert(key.end(), packer_.begin(), packer_.end());
  std::string name = folder_ + "/";
  for (const std::uint8_t byte : hash) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 15];
  }
  name += mode == vokt::PackMode::Smallest ? "-smallest" : "-greedy";
  return name;
}

std::optional<PackCache::Entry> PackCache::Find(const std::vector<std::uint8_t>& plain,
                                                vokt::PackMode mode) const {
  if (!enabled()) return std::nullopt;
  std::vector<std::uint8_t> key;
  const std::string path = EntryPath(plain, mode, key);
  vokt::platform::TInputFile file;
  if (!file.Open(path)) return std::nullopt;
  const std::int64_t length = file.Length();
  if (length <= static_cast<std::int64_t>(kHeadSize + kSealSize) ||
      length > static_cast<std::int64_t>(kHeadSize + vokt::kMaxPackedSize + kSealSize)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != length ||
      std::memcmp(bytes.data(), key.data(), kKeySize) != 0) {
    return std::nullopt;
  }
  Entry entry;
  entry.needed = std::size_t{bytes[kKeySize]} | std::size_t{bytes[kKeySize + 1]} << 8;
  const std::size_t sealed = bytes.size() - kSealSize;
  entry.stream.assign(bytes.data() + kHeadSize, bytes.data() + sealed);
  const std::array<std::uint8_t, 16> seal = ContentHash(bytes.data(), sealed);
  entry.verified =
      bytes[kKeySize + 2] == 1 && std::memcmp(seal.data(), bytes.data() + sealed, kSealSize) == 0;
  // Decoding reads the whole stream or all but its final byte.
  if (entry.needed > entry.stream.size() || entry.needed + 1 < entry.stream.size()) {
    return std::nullopt;
  }
  return entry;
}

namespace {
constexpr char kRoomsMagic[4] = {'Q', 'V', 'R', '1'};
constexpr std::size_t kRoomRecord = 8 + 2 + 16;  // offset, length, hash
}  // namespace

// The file: "QVR1", then a record for each room, in offset order: the offset
// (8 bytes), the length (2) and the hash of the base's bytes it covers (16).
// Its name holds the hash of the base's size and the offsets asked about.
RoomCache::RoomCache(std::string folder, const std::uint8_t* base, std::size_t size,
                     const std::vector<std::uint64_t>& offsets)
    : base_(base), size_(size) {
  if (folder.empty() || offsets.empty()) return;
  std::vector<std::uint8_t> key(8 * (offsets.size() + 1));
  Put64(key.data(), size);
  for (std::size_t i = 0; i < offsets.size(); ++i) Put64(key.data() + 8 * (i + 1), offsets[i]);
  const std::array<std::uint8_t, 16> hash = ContentHash(key.data(), key.size());
  path_ = folder + "/rooms-";
  for (const std::uint8_t byte : hash) {
    path_ += "0123456789abcdef"[byte >> 4];
    path_ += "0123456789abcdef"[byte & 15];
  }
  vokt::platform::TInputFile file;
  if (!file.Open(path_)) return;
  const std::int64_t length = file.Length();
  if (length < 4 || length > static_cast<std::int64_t>(4 + kRoomRecord * offsets.size()) ||
      static_cast<std::size_t>(length - 4) % kRoomRecord != 0) {
    return;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != length ||
      std::memcmp(bytes.data(), kRoomsMagic, 4) != 0) {
    return;
  }
  for (std::size_t at = 4; at < bytes.size(); at += kRoomRecord) {
    std::uint64_t offset = 0;
    for (unsigned k = 0; k < 8; ++k) offset |= std::uint64_t{bytes[at + k]} << (8 * k);
    Room room;
    room.length = std::size_t{bytes[at + 8]} | std::size_t{bytes[at + 9]} << 8;
    std::memcpy(room.hash.data(), bytes.data() + at + 10, 16);
    read_[offset] = room;
  }
}

std::optional<std::size_t> RoomCache::Known(std::uint64_t offset) const {
  const auto it = read_.find(offset);
  if (it == read_.end()) return std::nullopt;
  const Room& room = it->second;
  if (room.length == 0 || offset >= size_ || room.length > size_ - offset) return std::nullopt;
  const auto at = static_cast<std::size_t>(offset);
  if (ContentHash(base_ + at, room.length) != room.hash) return std::nullopt;
  return room.length;
}

void RoomCache::Found(std::uint64_t offset, std::size_t length) {
  if (path_.empty() || offset >= size_ || length == 0 || length > size_ - offset ||
      length > vokt::kMaxPackedSize) {
    return;
  }
  found_[offset] = {length, ContentHash(base_ + static_cast<std::size_t>(offset), length)};
}

bool RoomCache::Store() const {
  if (path_.empty() || found_.empty() || found_ == read_) return true;
  const std::size_t slash = path_.rfind('/');
  if (!vokt::platform::MakeFolders(path_.substr(0, slash)).empty()) return false;
  std::vector<std::uint8_t> bytes(kRoomsMagic, kRoomsMagic + 4);
  for (const auto& [offset, room] : found_) {
    std::uint8_t record[kRoomRecord];
    Put64(record, offset);
    record[8] = static_cast<std::uint8_t>(room.length);
    record[9] = static_cast<std::uint8_t>(room.length >> 8);
    std::memcpy(record + 10, room.hash.data(), 16);
    bytes.insert(bytes.end(), record, record + kRoomRecord);
  }
  vokt::platform::TOutputFile file;
  return file.OpenReplacingName(path_) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

bool PackCache::Store(const std::vector<std::uint8_t>& plain, vokt::PackMode mode,
                      const Entry& entry) const {
  if (!enabled()) return false;
  if (!vokt::platform::MakeFolders(folder_).empty()) return false;
  std::vector<std::uint8_t> bytes;
  const std::string path = EntryPath(plain, mode, bytes);
  bytes.push_back(static_cast<std::uint8_t>(entry.needed));
  bytes.push_back(static_cast<std::uint8_t>(entry.needed >> 8));
  bytes.push_back(entry.verified ? 1 : 0);
  bytes.insert(bytes.end(), entry.stream.begin(), entry.stream.end());
  const std::array<std::uint8_t, 16> seal = ContentHash(bytes.data(), bytes.size());
  bytes.insert(bytes.end(), seal.begin(), seal.end());
  // The entry's name is replaced, never written through: a link or a hard
  // link put where an entry goes never carries a stream into another file.
  vokt::platform::TOutputFile file;
  return file.OpenReplacingName(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace quorvane
