// Finding packed streams in a larger image.
//
// A packed stream carries no signature, so the only way to find one is to try
// every offset. Almost any bytes decode to something, but a real stream obeys
// rules that chance breaks almost at once: decoding ends exactly at the
// unpacked size its header announces, it takes exactly the literal bytes its
// length field announces, every match copies from below the output length,
// every literal run and match stays within the unpacked size, no count code
// needs the decoder's early stop or more than 15 data bits, and the bits after
// the last code are zero (after a final match: one 1 bit, the encoder's
// trailing bit, then zeros). CheckStream walks the tokens of one offset
// against those rules without writing any output and stops at the first one
// broken, so most offsets cost a few dozen instructions.
//
// A stream that passes is then decoded and packed again: when the classic
// greedy packer (or the smallest mode) gives back the very same bytes, it is
// all but certainly a stream those packers wrote, not a chance find.
//
// A real stream's literal area and bit stream are bytes like any other, and
// the offsets inside them are tried too; ResolveOverlaps keeps, of candidates
// that share bytes, the one the evidence favours, so a real stream hides the
// chance "streams" that start inside it. The evidence of a candidate is its
// count of tokens, each of which kept every rule, plus a bonus when a packer
// writes it again byte for byte; a tiny stream that re-packs (a packer has
// few choices for a few bytes) is weaker evidence than a long one that only
// keeps the rules. A stream whose literal area wholly holds another is the
// better explanation of those bytes whoever wrote it, as long as it is a
// long stream itself: it stays, and the one inside is listed as nested.
//
// Threads: the functions may be called from any number of threads at once;
// ScanPiece and ScanBuffer spread their own work over options.threads
// threads and give the same results, in the same order, whatever that is.
//
// Errors: functions marked noexcept report running out of memory as
// Status::OutOfMemory; ResolveOverlaps, which is not, lets std::bad_alloc
// through and leaves `found` as it was. Nothing else throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "vokt/codec.hpp"
#include "vokt.h"

namespace vokt {

enum class Confidence : std::uint8_t {
  // Obeys every rule of the format but packs again differently: another
  // packer's stream, or (rarely) chance.
  Valid = 1,
  // Packs again, byte for byte, with the smallest mode.
  RepacksSmallest = 2,
  // Packs again, byte for byte, with the classic greedy packer.
  RepacksClassic = 3,
};

// A short English word for a confidence: "valid", "smallest", "classic".
inline const char* ConfidenceText(Confidence confidence) noexcept {
  return vokt_confidence_text(static_cast<int>(confidence));
}

struct FoundStream {
  std::uint64_t offset = 0;
  std::size_t packed_size = 0;  // as Unpack's `consumed` counts it
  std::size_t unpacked_size = 0;
  std::size_t tokens = 0;
  Confidence confidence = Confidence::Valid;
  // The bytes of the literal area, which starts 4 bytes in.
  std::size_t literal_size = 0;
  // Set by ResolveOverlaps: the stream lies wholly inside the literal area
  // of the stream at `outer`, which is listed too.
  bool nested = false;
  std::uint64_t outer = 0;
  // A stream cut short by the end of the image: packed_size counts the bytes
  // there are, and the header's sizes need at least `missing` more (the
  // format does not say how long the bit stream is, so this is a floor).
  // Such a stream is listed, never unpacked: it is found only when its walk
  // keeps every rule for kCutShortTokens tokens until the image ends and the
  // classic packer, given the bytes those tokens make, writes the same bit
  // stream (but for its last bits). Another packer's cut stream stays
  // unlisted. Its confidence is RepacksClassic.
  bool cut_short = false;
  std::size_t missing = 0;
};

inline constexpr std::size_t kCutShortTokens = 64;

// How sure a find is, as the scan's list shows it: High when a packer writes
// it again byte for byte, Medium for a stream of kMediumTokens tokens or more
// that only keeps the rules (another packer's, most likely), Low for a
// shorter one. High proves the shape of the stream, not that its literal
// bytes are the ones first packed: the format carries no checksum.
enum class ConfidenceLevel : std::uint8_t { Low = 1, Medium = 2, High = 3 };
inline constexpr std::size_t kMediumTokens = 16;

inline ConfidenceLevel ConfidenceLevelOf(const FoundStream& stream) noexcept {
  return static_cast<ConfidenceLevel>(
      vokt_level_of(static_cast<int>(stream.confidence), stream.tokens));
}

// "low", "medium" or "high".
inline const char* ConfidenceLevelText(ConfidenceLevel level) noexcept {
  return vokt_level_text(static_cast<int>(level));
}

struct ScanOptions {
  // The smallest unpacked size ScanBuffer reports (values below 1 count as
  // 1). It is applied once overlaps are resolved, so a lower value only ever
  // adds streams to the list; ScanPiece takes every size.
  std::size_t min_size = VOKT_SCAN_MIN_SIZE;
  // Worker threads; 0 takes one per processor.
  unsigned threads = 0;
};

// Neighbouring pieces of an image must share this many bytes, so that every
// offset is judged in one piece with all the bytes a stream starting there
// can have: a stream takes at most kMaxPackedSize bytes.
inline constexpr std::size_t kScanOverlap = kMaxPackedSize - 1;

// The whole of data[0..len) as one image, through vokt.h's scanner:
// appends the streams found to `found`, overlaps resolved, streams below
// options.min_size left out. Status OutOfMemory when memory runs out (found
// is left as it was); otherwise Ok.
inline Status ScanBuffer(const std::uint8_t* data, std::size_t len, const ScanOptions& options,
                         std::vector<FoundStream>& found) noexcept {
  struct Scanner {
    vokt_scanner* s;
    ~Scanner() { vokt_scanner_free(s); }
  } scanner{vokt_scanner_new(options.min_size == 0 ? 1 : options.min_size, options.threads)};
  if (scanner.s == nullptr) return Status::OutOfMemory;
  std::size_t count = 0;
  if (vokt_scanner_feed(scanner.s, data, len) != VOKT_OK ||
      vokt_scanner_finish(scanner.s) != VOKT_OK ||
      vokt_scanner_streams(scanner.s, nullptr, 0, &count) != VOKT_OK) {
    return Status::OutOfMemory;
  }
  try {
    std::vector<vokt_found> list(count);
    if (vokt_scanner_streams(scanner.s, list.data(), list.size(), &count) != VOKT_OK) {
      return Status::OutOfMemory;
    }
    found.reserve(found.size() + list.size());
    for (const vokt_found& f : list) {
      FoundStream s;
      s.offset = f.offset;
      s.packed_size = f.packed_size;
      s.unpacked_size = f.unpacked_size;
      s.tokens = f.tokens;
      s.confidence = static_cast<Confidence>(f.confidence);
      s.literal_size = f.literal_size;
      s.nested = f.nested != 0;
      s.outer = f.outer;
      s.cut_short = f.cut_short != 0;
      s.missing = f.missing;
      found.push_back(s);
    }
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory;
  }
  return Status::Ok;
}

}  // namespace vokt
