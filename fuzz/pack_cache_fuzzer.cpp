// The pack cache's reader (quorvane/pack_cache.h) on entry files of any
// bytes, as a rebuild finds them in a cache folder that anyone may have
// written to, or that a full disk or a crash left behind.
//
//   * an entry stored for some bytes and a mode is found again for exactly
//     those, stream, length of decoding and the mark of a verified stream
//     alike, and missed for the other mode and for other bytes;
//   * the entry's file with any one bit changed anywhere is a miss or an
//     entry not marked verified (its seal no longer holds);
//   * the entry's file with any one bit changed in its key, cut short
//     before the end of what decoding reads, or given bytes past the
//     longest stream, is a miss; so is a
//     file whose recorded length does not fit its stream;
//   * whatever file is there, Find ends, and what it finds has the stored
//     key and a stream whose decoding length is the stream or all but its
//     last byte, and is not marked verified without the seal;
//   * the room cache, over the plain bytes as a base: a room noted is known
//     again while the bytes are the same, not once one of them changes, and
//     from a rooms file of any bytes no room is known that passes the base's
//     end.
//
// Input: one control byte (bit 0: the smallest mode; bit 1: the entry is
// stored as verified), then the plain bytes
// of the entry (at least one). The stream stored is the plain bytes packed;
// the last two input bytes pick the change made to the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "quorvane/pack_cache.h"
#include "vokt/codec.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string& Folder() {
  static const std::string folder = [] {
    // In memory where there is a tmpfs (every store is flushed to its disk),
    // else in /tmp.
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(parent) + "/fuzz_pack_cache_XXXXXX";
      if (mkdtemp(name.data()) != nullptr) return name;
    }
    FUZZ_CHECK(false, "no temporary folder");
    return std::string();
  }();
  return folder;
}

// The one entry file in the folder (the cache names its files; the harness
// only finds them).
std::string OnlyFile(const std::string& folder) {
  std::string found;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    found = e.path().string();
    ++n;
  }
  FUZZ_CHECK(n == 1, "%d files in the cache after one store", n);
  return found;
}

Bytes ReadFile(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(f != nullptr, "cannot read %s", path.c_str());
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                 std::fclose(f) == 0,
             "cannot write %s", path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 1 > vokt::kMaxUnpackedSize) return 0;
  const vokt::PackMode mode =
      (data[0] & 1) != 0 ? vokt::PackMode::Smallest : vokt::PackMode::Greedy;
  const vokt::PackMode other =
      mode == vokt::PackMode::Smallest ? vokt::PackMode::Greedy : vokt::PackMode::Smallest;
  const Bytes plain(data + 1, data + size);
  Bytes stream(vokt::PackBound(plain.size()));
  const vokt::Result packed = vokt::Pack(plain.data(), plain.size(), stream.data(), stream.size());
  if (!packed.ok()) return 0;
  stream.resize(packed.written);
  quorvane::PackCache::Entry entry{stream, vokt::PackedSize(stream.data(), stream.size()).consumed,
                                   (data[0] & 2) != 0};

  const std::string folder = Folder() + "/c";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const quorvane::PackCache cache(folder);
  FUZZ_CHECK(cache.Store(plain, mode, entry), "the entry could not be stored");
  const auto found = cache.Find(plain, mode);
  FUZZ_CHECK(found && found->stream == entry.stream && found->needed == entry.needed &&
                 found->verified == entry.verified,
             "a stored entry is not found as it was stored");
  FUZZ_CHECK(!cache.Find(plain, other), "an entry is found for the other mode");
  Bytes otherPlain = plain;
  otherPlain[otherPlain.size() / 2] ^= 0x20;
  FUZZ_CHECK(!cache.Find(otherPlain, mode), "an entry is found for other bytes");

  const std::string file = OnlyFile(folder);
  const Bytes whole = ReadFile(file);
  // The key, the length of decoding and the mark before the stream; the
  // seal after it.
  constexpr std::size_t kKey = 41, head = kKey + 3, seal = 16;
  FUZZ_CHECK(whole.size() == head + entry.stream.size() + seal, "an entry file of %zu bytes",
             whole.size());
  const std::size_t pick = std::size_t{data[size - 2]} << 8 | data[size - 1];

  Bytes anyBit = whole;
  anyBit[pick % whole.size()] ^= static_cast<std::uint8_t>(1u << (pick % 8));
  WriteFile(file, anyBit);
  if (const auto flipped = cache.Find(plain, mode)) {
    FUZZ_CHECK(!flipped->verified, "an entry with byte %zu changed is still marked verified",
               pick % whole.size());
  }

  Bytes changed = whole;
  const std::size_t at = pick % kKey;  // a byte of the key
  changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << (pick % 8)));
  // Cut inside what decoding reads (the stream's last byte may be one it
  // does not read, and an entry without it is still whole).
  const Bytes cut(whole.begin(),
                  whole.begin() + static_cast<std::ptrdiff_t>(pick % (head + entry.needed)));
  Bytes tooLong = whole;
  tooLong.resize(head + vokt::kMaxPackedSize + seal + 1, 0);
  Bytes badLength = whole;
  const std::size_t wrong = entry.needed + 2 + pick % 64;  // passes the stream, or short of it
  const std::size_t recorded =
      pick % 2 == 0
          ? wrong
          : (entry.stream.size() >= 2 + pick % 64 ? entry.stream.size() - 2 - pick % 64 : wrong);
  badLength[kKey] = static_cast<std::uint8_t>(recorded);
  badLength[kKey + 1] = static_cast<std::uint8_t>(recorded >> 8);
  const struct {
    const Bytes* bytes;
    const char* what;
  } misses[] = {{&changed, "a changed key"},
                {&cut, "a file cut short"},
                {&tooLong, "a file past the longest stream"},
                {&badLength, "a length that does not fit the stream"}};
  for (const auto& m : misses) {
    WriteFile(file, *m.bytes);
    FUZZ_CHECK(!cache.Find(plain, mode), "%s is found (%zu bytes)", m.what, m.bytes->size());
  }

  // Any bytes after the key: whatever is found keeps the promise.
  Bytes any(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kKey));
  any.insert(any.end(), plain.begin(), plain.end());
  WriteFile(file, any);
  if (const auto odd = cache.Find(plain, mode)) {
    FUZZ_CHECK(odd->stream.size() + head + seal == any.size() &&
                   odd->needed <= odd->stream.size() && odd->needed + 1 >= odd->stream.size(),
               "an entry of %zu bytes with a decoding length of %zu is taken", odd->stream.size(),
               odd->needed);
    FUZZ_CHECK(!odd->verified, "an entry without its seal is marked verified");
  }

  // The room cache, with the plain bytes as the base and rooms at its start
  // and its middle (two bytes at least, so that those differ).
  if (plain.size() < 2) return 0;
  const std::string roomFolder = Folder() + "/r";
  std::filesystem::remove_all(roomFolder, ignored);
  const std::vector<std::uint64_t> offsets{0, plain.size() / 2};
  const std::size_t length = 1 + pick % (plain.size() - offsets[1]);
  {
    quorvane::RoomCache rooms(roomFolder, plain.data(), plain.size(), offsets);
    FUZZ_CHECK(!rooms.Known(0), "a room is known before any was kept");
    rooms.Found(offsets[1], length);
    FUZZ_CHECK(rooms.Store(), "the rooms could not be stored");
  }
  const quorvane::RoomCache again(roomFolder, plain.data(), plain.size(), offsets);
  FUZZ_CHECK(again.Known(offsets[1]) == length && !again.Known(0),
             "the room kept is not known again as it was kept");
  Bytes edited = plain;
  edited[offsets[1] + pick % length] ^= 0x01;
  FUZZ_CHECK(
      !quorvane::RoomCache(roomFolder, edited.data(), edited.size(), offsets).Known(offsets[1]),
      "a room is known over bytes that changed");
  const std::string roomFile = OnlyFile(roomFolder);
  Bytes anyRooms = ReadFile(roomFile);
  anyRooms.resize(4);
  anyRooms.insert(
      anyRooms.end(), plain.begin(),
      plain.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(52, plain.size())));
  WriteFile(roomFile, anyRooms);
  const quorvane::RoomCache odd(roomFolder, plain.data(), plain.size(), offsets);
  for (const std::uint64_t o : offsets) {
    if (const std::optional<std::size_t> room = odd.Known(o)) {
      FUZZ_CHECK(*room != 0 && o + *room <= plain.size(), "a room of %zu bytes at %llu is known",
                 *room, static_cast<unsigned long long>(o));
    }
  }
  return 0;
}
