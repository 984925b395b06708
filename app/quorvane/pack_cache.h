// A folder of packed streams kept between builds, so that a rebuild packs
// only the inputs that changed.
//
// An entry is found by what the stream is made from: the input's bytes (a
// 128-bit hash of them and their length), the packing mode, and the packer
// that made it (the library's version and its packer revision, so that an
// entry of another packer, whose stream may differ, is never taken for this
// one's). Its file holds that key again in front of the stream, with the number of the
// stream's bytes that decoding reads (so that a rebuild need not decode it
// to know), and an entry whose key or lengths do not match is a miss. A stream is trusted only as
// far as a build has proven it: the build decodes every stream from the image it made and
// compares it with the input before anything is written, and an entry whose stream passed that
// is stored marked so, sealed with a hash of all its bytes. A later build checks such a stream by
// comparing the bytes it placed with the entry's instead of decoding it again (a rebuild's
// largest cost); an entry whose seal does not match is decoded as any other, so a damaged entry
// still fails the build (naming the cache) rather than making a wrong image.
//
// Entries are written through the no-loss output layer, as a temporary
// renamed over the entry's name (never through a link there), so a build
// that is stopped never leaves half an entry. A cache that cannot be read or written
// only costs time: lookups miss and stores are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vokt/codec.hpp"

namespace quorvane {

// The 16-byte hash of the bytes (not a cryptographic one).
std::array<std::uint8_t, 16> ContentHash(const std::uint8_t* data, std::size_t n);

// This program's packer: "vokt VERSION packer REVISION".
std::string PackerIdentity();

class PackCache {
 public:
  // An empty folder name turns the cache off. The folder is made on the
  // first store. Entries are those of `packer` (tests give another).
  explicit PackCache(std::string folder, const std::string& packer = PackerIdentity());

  bool enabled() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }

  struct Entry {
    std::vector<std::uint8_t> stream;
    std::size_t needed = 0;  // the bytes of it that decoding reads
    // A build decoded this stream to these bytes (Store: the caller says so;
    // Find: the entry says so and its seal holds).
    bool verified = false;
  };

  // The stream stored for these bytes and mode, if any. Safe to call from
  // several threads at once.
  std::optional<Entry> Find(const std::vector<std::uint8_t>& plain, vokt::PackMode mode) const;
  // Keeps the stream; false when it could not be written. Safe to call from
  // several threads at once.
  bool Store(const std::vector<std::uint8_t>& plain, vokt::PackMode mode, const Entry& entry) const;

 private:
  std::string EntryPath(const std::vector<std::uint8_t>& plain, vokt::PackMode mode,
                        std::vector<std::uint8_t>& key) const;

  std::string folder_;
  std::array<std::uint8_t, 16> packer_;  // the hash of the packer's identity
};

// The rooms of a base image's streams, kept in the same folder between
// builds, so that a rebuild need not decode the base's streams again to
// learn how long each is. A room is the length of the clean stream at an
// offset, which depends only on the bytes decoding reads there: the cache
// keeps each with the hash of those bytes, and a room is taken only while
// the base still holds bytes of that hash at that offset (hashing them costs
// a fraction of decoding them). One file for a base size and set of offsets,
// replaced whole as pack cache entries are; a file that cannot be read or
// written only costs time.
class RoomCache {
 public:
  // For the base image base[0..size) (held by the caller while this lives)
  // and the offsets whose rooms are wanted. An empty folder turns it off.
  RoomCache(std::string folder, const std::uint8_t* base, std::size_t size,
            const std::vector<std::uint64_t>& offsets);

  // The room kept for the offset, while the base's bytes there are those it
  // was found on. Safe to call from several threads at once.
  std::optional<std::size_t> Known(std::uint64_t offset) const;
  // Notes a room found (known or decoded) for the next build.
  void Found(std::uint64_t offset, std::size_t length);
  // Keeps the rooms noted, unless they are those read; false when they could
  // not be written.
  bool Store() const;

 private:
  struct Room {
    std::size_t length = 0;
    std::array<std::uint8_t, 16> hash{};
    bool operator==(const Room&) const = default;
  };
  std::string path_;  // empty: off
  const std::uint8_t* base_;
  std::size_t size_;
  std::map<std::uint64_t, Room> read_;
  std::map<std::uint64_t, Room> found_;
};

}  // namespace quorvane
