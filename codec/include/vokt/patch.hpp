// IPS and BPS patches of whole images, for C++: a thin inline layer over the
// C calls of <vokt_patch.h>, so that a program using it through the shared
// library depends on C names only.
//
// What each call does, checks and costs is said in vokt_patch.h; here a
// failed call throws vokt::patch::Error (its status() the VOKT_ code, its
// what() the library's sentence), and the bytes the library makes come in a
// vokt::patch::Buffer that frees them when it goes. std::bad_alloc is thrown
// where the library runs out of memory (VOKT_OUT_OF_MEMORY).
//
// Threads: no state is kept between calls; any number of threads may call.
// Needs C++17.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "vokt_patch.h"

namespace vokt::patch {

enum class Format : int { IPS = VOKT_IPS, BPS = VOKT_BPS };

// A failed call: the VOKT_ status and the sentence for the user.
class Error : public std::runtime_error {
 public:
  Error(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// Bytes the library made, freed (vokt_bytes_free) when the Buffer goes.
// Move-only.
class Buffer {
 public:
  Buffer() noexcept = default;
  ~Buffer() { vokt_bytes_free(&bytes_); }
  Buffer(Buffer&& other) noexcept : bytes_(std::exchange(other.bytes_, vokt_bytes{})) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      vokt_bytes_free(&bytes_);
      bytes_ = std::exchange(other.bytes_, vokt_bytes{});
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const std::uint8_t* data() const noexcept { return bytes_.data; }
  std::size_t size() const noexcept { return bytes_.size; }
  const std::uint8_t* begin() const noexcept { return bytes_.data; }
  const std::uint8_t* end() const noexcept { return bytes_.data + bytes_.size; }

  // For the calls below: where the library puts what it makes.
  vokt_bytes* out() noexcept {
    vokt_bytes_free(&bytes_);
    return &bytes_;
  }

 private:
  vokt_bytes bytes_{};
};

namespace detail {
// Throws for a failed status, with the call's sentence.
inline void Check(int status, const vokt_message& message) {
  if (status == VOKT_OK) return;
  if (status == VOKT_OUT_OF_MEMORY) throw std::bad_alloc();
  throw Error(status, message.text[0] != '\0' ? message.text : vokt_status_text(status));
}
}  // namespace detail

// The patch of `format` that turns source into target (vokt_patch_create);
// metadata only for BPS.
inline Buffer Create(const std::uint8_t* source, std::size_t source_size,
                     const std::uint8_t* target, std::size_t target_size, Format format,
                     const std::string& metadata = std::string()) {
  Buffer patch;
  vokt_message message;
  detail::Check(
      vokt_patch_create(source, source_size, target, target_size, static_cast<int>(format),
                        metadata.data(), metadata.size(), patch.out(), &message),
      message);
  return patch;
}

// What Apply made: the image, and the zero bytes an IPS truncation size past
// the records' end added to it.
struct Applied {
  Buffer target;
  std::uint64_t zeros_added = 0;
};

// The image the patch makes of source (vokt_patch_apply); at most
// max_target_size bytes (0: 4 GiB).
inline Applied Apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
                     std::size_t patch_size, std::uint64_t max_target_size = 0) {
  Applied applied;
  vokt_message message;
  detail::Check(vokt_patch_apply(source, source_size, patch, patch_size, max_target_size,
                                 applied.target.out(), &applied.zeros_added, &message),
                message);
  return applied;
}

using Info = vokt_patch_info;
using Entry = vokt_patch_entry;

// The patch read without a source (vokt_patch_describe); `visit(entry)` is
// told each record or action, in order.
template <class Visit>
Info Describe(const std::uint8_t* patch, std::size_t patch_size, Visit&& visit) {
  Info info;
  vokt_message message;
  auto call = [](void* context, const vokt_patch_entry* entry) {
    (*static_cast<std::remove_reference_t<Visit>*>(context))(*entry);
  };
  detail::Check(vokt_patch_describe(patch, patch_size, &info, call, &visit, &message), message);
  return info;
}

inline Info Describe(const std::uint8_t* patch, std::size_t patch_size) {
  Info info;
  vokt_message message;
  detail::Check(vokt_patch_describe(patch, patch_size, &info, nullptr, nullptr, &message), message);
  return info;
}

// The CRC-32 of BPS (zlib's) of the bytes.
inline std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) noexcept {
  return vokt_crc32(bytes, size);
}

}  // namespace vokt::patch
