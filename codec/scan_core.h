// The scan's own parts, behind vokt.h's scanner: the check of one offset,
// the judging of one piece of an image, and the resolving of overlaps.
// Inside the build only (the shared library exports none of it); the
// public front is vokt_scanner and, for C++, vokt::ScanBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vokt/scan.hpp"

namespace vokt {

// What CheckStream found at an offset: a stream, or the first rule broken.
enum class StreamCheck : std::uint8_t {
  Stream = 0,
  // The stream would need bytes past the end of the data given.
  CutShort,
  // The stream would be longer than kMaxPackedSize bytes.
  TooLong,
  // The unpacked size is below the minimum asked for (at least 1: the format
  // has no stream of 0 bytes).
  TooSmall,
  // The length field announces no literal byte (below 3), or more literal
  // bytes than the unpacked size: every stream starts with a literal run.
  BadLengthField,
  // A count code with 16 data bits or more.
  LongCode,
  // A literal run or match passes the unpacked size (or would need the
  // decoder's early stop of a count code to stay within it).
  PastSize,
  // A match copies from at or past the output length.
  SourceAhead,
  // The literal runs take more, or fewer, bytes than the length field
  // announces.
  LiteralCount,
  // The bits after the last code are not zero (or, after a final match, not
  // a 1 bit followed by zeros).
  Padding,
};

// A short English text for a check, for messages. Never null.
const char* StreamCheckText(StreamCheck check) noexcept;

struct StreamShape {
  StreamCheck check = StreamCheck::CutShort;
  // The unpacked size from the header (0 when there is no header).
  std::size_t unpacked_size = 0;
  // For a stream: its length, as Unpack's `consumed` counts it.
  std::size_t packed_size = 0;
  // For a stream: its literal runs and matches. For a rule broken (or the
  // data's end met) inside the bit stream: the tokens that kept every rule
  // before it.
  std::size_t tokens = 0;
  // The bytes of the literal area (0 when the header is refused).
  std::size_t literal_size = 0;
  // For a rule broken (or the data's end met) inside the bit stream: the
  // output the tokens kept make, and the bits they take.
  std::size_t decoded = 0;
  std::size_t bits_kept = 0;
};

// Walks the tokens of the stream that would start at src[0], reading nothing
// at or past src[src_len] (nor past kMaxPackedSize bytes), writing nothing.
// Ends on every input, after at most 65535 tokens. `min_size` (at least 1)
// is the smallest unpacked size taken as a stream.
StreamShape CheckStream(const std::uint8_t* src, std::size_t src_len,
                        std::size_t min_size = 1) noexcept;

// Judges the offsets of one piece of an image and appends the streams found,
// of every unpacked size, in offset order, to `found`. data[0..len) holds the image's bytes from
// offset `base` on. When `last` (the piece reaches the image's end) every
// offset of the piece is judged; otherwise the last kScanOverlap are left to
// the next piece, which must start at base + len - kScanOverlap. `*judged`
// (when given) is set to the number of offsets judged. Reads only
// data[0..len); ends on every input. Candidates are not resolved: call
// ResolveOverlaps once every piece is scanned. Status OutOfMemory when
// working memory cannot be had (found is left as it was); otherwise Ok.
Status ScanPiece(const std::uint8_t* data, std::size_t len, std::uint64_t base, bool last,
                 const ScanOptions& options, std::vector<FoundStream>& found,
                 std::size_t* judged = nullptr) noexcept;

// Of streams that share bytes, keeps the one with the most evidence (see
// above), then the longest, then the first; of the others, those that lie
// wholly inside the literal area of a stream kept and are at least of
// Medium confidence stay, marked nested (and resolved among themselves the
// same way); the rest go. Then drops the streams below `min_size` unpacked
// bytes; a nested stream whose outer one is dropped so is no longer nested.
// `found` ends sorted by offset, a nested stream after its outer one;
// streams not nested never share a byte. Throws std::bad_alloc when memory
// runs out, leaving `found` as it was.
void ResolveOverlaps(std::vector<FoundStream>& found, std::size_t min_size = 1);

namespace core {
// What the public wrappers of <vokt/scan.hpp> call through vokt.h.
ConfidenceLevel ConfidenceLevelOf(const FoundStream& stream) noexcept;
const char* ConfidenceLevelText(ConfidenceLevel level) noexcept;
const char* ConfidenceText(Confidence confidence) noexcept;
}  // namespace core

}  // namespace vokt
