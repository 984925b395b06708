// Images to scan: background bytes of the kinds streams hide among, with
// packed streams laid into them at known places.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "vokt/codec.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vokt::test {

enum class Background { Random, Zeros, MachineCode, Text };

inline const char* BackgroundName(Background b) {
  switch (b) {
    case Background::Random:
      return "random";
    case Background::Zeros:
      return "zeros";
    case Background::MachineCode:
      return "machine code";
    case Background::Text:
      return "text";
  }
  return "?";
}

// Real machine code of this platform: a program of the system (the test
// programs themselves would do, but they hold packed streams of their own,
// their fixtures), or this program where the system's cannot be read.
inline Bytes SystemProgram() {
#if defined(_WIN32)
  const char* const paths[] = {"C:\\Windows\\System32\\kernel32.dll",
                               "C:\\Windows\\System32\\notepad.exe"};
#else
  const char* const paths[] = {"/bin/ls", "/usr/bin/ls", "/bin/sh"};
#endif
  Bytes out;
  for (const char* path : paths) {
    if (std::FILE* f = std::fopen(path, "rb")) {
      std::uint8_t buf[65536];
      for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) != 0;) {
        out.insert(out.end(), buf, buf + got);
      }
      std::fclose(f);
      if (!out.empty()) return out;
    }
  }
  std::string self;
#if defined(_WIN32)
  char name[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, name, MAX_PATH);
  if (n != 0 && n < MAX_PATH) self.assign(name, n);
#else
  self = "/proc/self/exe";
#endif
  if (std::FILE* f = std::fopen(self.c_str(), "rb")) {
    std::uint8_t buf[65536];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) != 0;) {
      out.insert(out.end(), buf, buf + got);
    }
    std::fclose(f);
  }
  return out;
}

// Sentences of common words with capitals and punctuation.
inline Bytes EnglishText(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {
      "the",   "of",      "and",     "to",    "a",      "in",     "that",  "is",   "was",
      "he",    "for",     "it",      "with",  "as",     "his",    "on",    "be",   "at",
      "by",    "had",     "not",     "are",   "but",    "from",   "or",    "have", "an",
      "they",  "which",   "one",     "you",   "were",   "her",    "all",   "she",  "there",
      "would", "their",   "we",      "him",   "been",   "has",    "when",  "who",  "will",
      "more",  "castle",  "dragon",  "sword", "knight", "forest", "river", "king", "stone",
      "tower", "village", "treasure"};
  const Bytes dice = RandomBytes(n, seed);
  std::string text;
  bool capital = true;
  for (std::size_t i = 0; text.size() < n; ++i) {
    const unsigned r = dice[i % dice.size()] ^ static_cast<unsigned>(i * 7);
    std::string word = kWords[(r * r / 256) % (sizeof kWords / sizeof kWords[0])];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text += word;
    capital = r % 11 == 0;
    text += capital ? ". " : (r % 13 == 0 ? ", " : " ");
  }
  text.resize(n);
  return Bytes(text.begin(), text.end());
}

inline Bytes BackgroundBytes(Background kind, std::size_t n, std::uint32_t seed) {
  switch (kind) {
    case Background::Random:
      return RandomBytes(n, seed);
    case Background::Zeros:
      return Bytes(n, 0);
    case Background::Text:
      return EnglishText(n, seed);
    case Background::MachineCode: {
      const Bytes exe = SystemProgram();
      if (exe.empty()) return RandomBytes(n, seed, 64);
      Bytes out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = exe[(i + seed * 4099u) % exe.size()];
      return out;
    }
  }
  return {};
}

struct LaidStream {
  std::size_t offset = 0;
  std::size_t packedSize = 0;  // as the decoder counts it
  std::size_t unpackedSize = 0;
  PackMode mode = PackMode::Greedy;
  bool whole = true;  // false: cut short by the end of the image
};

struct TestImage {
  Bytes bytes;
  std::vector<LaidStream> laid;
};

// The stream the packer writes for payload.
inline Bytes Packed(const Bytes& payload, PackMode mode) {
  Bytes packed(PackBound(payload.size()));
  const Result r = Pack(payload.data(), payload.size(), packed.data(), packed.size(), mode);
  packed.resize(r.ok() ? r.written : 0);
  return packed;
}

// Packs `payload` and writes the stream at `offset` of the image (cut at the
// image's end), recording where it lies. Returns the bytes written.
inline std::size_t Lay(TestImage& image, std::size_t offset, const Bytes& payload, PackMode mode) {
  const Bytes packed = Packed(payload, mode);
  if (packed.empty()) return 0;
  const Result measured = PackedSize(packed.data(), packed.size());
  LaidStream s;
  s.offset = offset;
  s.packedSize = measured.consumed;
  s.unpackedSize = payload.size();
  s.mode = mode;
  s.whole = offset + packed.size() <= image.bytes.size();
  const std::size_t n = std::min(packed.size(), image.bytes.size() - offset);
  std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n),
            image.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  image.laid.push_back(s);
  return packed.size();
}

// A stream as another packer might write it: greedy, but its matches are
// the nearest of at most `longest` bytes, and the bytes of payload[keepFrom,
// keepTo) are all written as literal bytes, so they lie together, unchanged,
// in the literal area (which joins the literal runs in order). Neither packer
// of the codec writes such a stream again. Empty when the stream would be
// too long.
inline Bytes PackedByAnotherPacker(const Bytes& payload, std::size_t longest = 6,
                                   std::size_t keepFrom = 0, std::size_t keepTo = 0) {
  std::vector<int> bits;
  // A count code: a 0 and a data bit for each bit below the top bit, then 1.
  const auto code = [&bits](std::size_t v) {
    for (int b = static_cast<int>(std::bit_width(v)) - 2; b >= 0; --b) {
      bits.push_back(0);
      bits.push_back(static_cast<int>(v >> b & 1));
    }
    bits.push_back(1);
  };
  Bytes literals;
  std::size_t run = 0;        // literal bytes waiting to be written as one run
  bool lastWasMatch = false;  // of the tokens written
  const auto flushRun = [&] {
    if (run == 0) return;
    if (lastWasMatch) bits.push_back(0);  // flag: a literal run follows the match
    code(run);
    run = 0;
    lastWasMatch = false;
  };
  for (std::size_t at = 0; at < payload.size();) {
    std::size_t length = 0;
    std::size_t from = 0;
    const bool kept = at >= keepFrom && at < keepTo;
    // A match that starts before the kept bytes stops where they start.
    const std::size_t stop = at < keepFrom ? keepFrom : payload.size();
    for (std::size_t f = at; !kept && f-- > 0 && at - f <= 4096;) {
      std::size_t l = 0;
      while (l < longest && at + l < stop && payload[f + l] == payload[at + l]) ++l;
      if (l > length) {
        length = l;
        from = f;
      }
    }
    if (length < 3) {
      literals.push_back(payload[at++]);
      ++run;
      continue;
    }
    if (run != 0) {
      flushRun();
    } else if (lastWasMatch) {
      bits.push_back(1);  // flag: a match follows the match
    }
    for (int b = static_cast<int>(std::bit_width(at)) - 1; b >= 0; --b) {
      bits.push_back(static_cast<int>(from >> b & 1));
    }
    code(length - 2);
    lastWasMatch = true;
    at += length;
  }
  flushRun();
  if (lastWasMatch) bits.push_back(1);  // the encoder's trailing bit
  const Bytes bitBytes = PackBits(bits);
  if (4 + literals.size() + bitBytes.size() > kMaxPackedSize) return {};
  Bytes out = {static_cast<std::uint8_t>(payload.size() >> 8),
               static_cast<std::uint8_t>(payload.size()),
               static_cast<std::uint8_t>((literals.size() + 2) >> 8),
               static_cast<std::uint8_t>(literals.size() + 2)};
  out.insert(out.end(), literals.begin(), literals.end());
  out.insert(out.end(), bitBytes.begin(), bitBytes.end());
  return out;
}

// A payload of n bytes of the given kind.
inline Bytes Payload(std::size_t n, std::uint32_t seed) {
  return seed % 2 == 0 ? EnglishText(n, seed) : BackgroundBytes(Background::MachineCode, n, seed);
}

// A stream of another packer whose literal area holds a classic stream: the
// outer one explains all of those bytes, the inner one only some.
struct Nest {
  Bytes outer;
  std::size_t innerAt = 0;  // in the outer stream
  std::size_t innerSize = 0;
  std::size_t innerUnpacked = 0;
  std::size_t outerUnpacked = 0;
};

inline Nest MakeNest(std::uint32_t seed) {
  const Bytes innerPayload = EnglishText(900 + seed * 10, seed);
  const Bytes inner = Packed(innerPayload, PackMode::Greedy);
  Bytes payload = EnglishText(700, seed + 100);
  const std::size_t keepFrom = payload.size();
  payload.insert(payload.end(), inner.begin(), inner.end());
  const Bytes tail = EnglishText(600, seed + 200);
  payload.insert(payload.end(), tail.begin(), tail.end());
  Nest n;
  n.outer = PackedByAnotherPacker(payload, 6, keepFrom, keepFrom + inner.size());
  n.outerUnpacked = payload.size();
  n.innerSize = PackedSize(inner.data(), inner.size()).consumed;
  n.innerUnpacked = innerPayload.size();
  // The literal runs before the inner stream's bytes take the first part of
  // the literal area.
  const auto at = std::search(n.outer.begin(), n.outer.end(), inner.begin(), inner.end());
  n.innerAt = static_cast<std::size_t>(at - n.outer.begin());
  return n;
}

// An image of `size` bytes (at least 200 KiB) of one background with
// streams of both packers laid in: small and large, at odd offsets, two back
// to back, two below the default minimum size, and at the end either one
// that ends exactly with the image or one cut short by its end. The list of
// laid streams is in offset order.
enum class ImageEnd { StreamEndsWithIt, StreamCutShort };

inline TestImage MakeImage(Background kind, std::size_t size, std::uint32_t seed,
                           ImageEnd end = ImageEnd::StreamEndsWithIt) {
  TestImage image;
  image.bytes = BackgroundBytes(kind, size, seed);
  const std::size_t sizes[] = {32, 33, 100, 257, 1000, 4099, 20000};
  std::size_t at = 1001;
  std::uint32_t s = seed * 31 + 5;
  for (const PackMode mode : {PackMode::Greedy, PackMode::Smallest}) {
    for (const std::size_t n : sizes) {
      at += Lay(image, at, Payload(n, ++s), mode);
      at += 1 + (s * 2654435761u >> 20) % 4000;  // gaps of odd sizes, some even
    }
  }
  // Back to back: the second starts right after the last byte of the first.
  at += Lay(image, at, Payload(3000, ++s), PackMode::Greedy);
  at += Lay(image, at, Payload(500, ++s), PackMode::Smallest);
  at += 3001;
  // Below the default minimum of 32 bytes.
  at += Lay(image, at, Payload(31, ++s), PackMode::Greedy) + 777;
  Lay(image, at, Payload(8, ++s), PackMode::Smallest);
  const Bytes last = Payload(5000, ++s);
  if (end == ImageEnd::StreamEndsWithIt) {
    Lay(image, size - Packed(last, PackMode::Greedy).size(), last, PackMode::Greedy);
  } else {
    Lay(image, size - Packed(last, PackMode::Greedy).size() / 2, last, PackMode::Greedy);
  }
  return image;
}

}  // namespace vokt::test
