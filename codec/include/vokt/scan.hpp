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
#include <vector>

#include "vokt/codec.hpp"
#include "vokt/export.h"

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
VOKT_API const char* StreamCheckText(StreamCheck check) noexcept;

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
};

// Walks the tokens of the stream that would start at src[0], reading nothing
// at or past src[src_len] (nor past kMaxPackedSize bytes), writing nothing.
// Ends on every input, after at most 65535 tokens. `min_size` (at least 1)
// is the smallest unpacked size taken as a stream.
VOKT_API StreamShape CheckStream(const std::uint8_t* src, std::size_t src_len,
                                 std::size_t min_size = 1) noexcept;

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
VOKT_API const char* ConfidenceText(Confidence confidence) noexcept;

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
};

// How sure a find is, as the scan's list shows it: High when a packer writes
// it again byte for byte, Medium for a stream of kMediumTokens tokens or more
// that only keeps the rules (another packer's, most likely), Low for a
// shorter one. High proves the shape of the stream, not that its literal
// bytes are the ones first packed: the format carries no checksum.
enum class ConfidenceLevel : std::uint8_t { Low = 1, Medium = 2, High = 3 };
inline constexpr std::size_t kMediumTokens = 16;

VOKT_API ConfidenceLevel ConfidenceLevelOf(const FoundStream& stream) noexcept;

// "low", "medium" or "high".
VOKT_API const char* ConfidenceLevelText(ConfidenceLevel level) noexcept;

struct ScanOptions {
  // The smallest unpacked size ScanBuffer reports (values below 1 count as
  // 1). It is applied once overlaps are resolved, so a lower value only ever
  // adds streams to the list; ScanPiece takes every size.
  std::size_t min_size = 32;
  // Worker threads; 0 takes one per processor.
  unsigned threads = 0;
};

// Neighbouring pieces of an image must share this many bytes, so that every
// offset is judged in one piece with all the bytes a stream starting there
// can have: a stream takes at most kMaxPackedSize bytes.
inline constexpr std::size_t kScanOverlap = kMaxPackedSize - 1;

// Judges the offsets of one piece of an image and appends the streams found,
// of every unpacked size, in offset order, to `found`. data[0..len) holds the image's bytes from
// offset `base` on. When `last` (the piece reaches the image's end) every
// offset of the piece is judged; otherwise the last kScanOverlap are left to
// the next piece, which must start at base + len - kScanOverlap. `*judged`
// (when given) is set to the number of offsets judged. Reads only
// data[0..len); ends on every input. Candidates are not resolved: call
// ResolveOverlaps once every piece is scanned. Status OutOfMemory when
// working memory cannot be had (found is left as it was); otherwise Ok.
VOKT_API Status ScanPiece(const std::uint8_t* data, std::size_t len, std::uint64_t base, bool last,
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
VOKT_API void ResolveOverlaps(std::vector<FoundStream>& found, std::size_t min_size = 1);

// The whole of data[0..len) as one image: ScanPiece, then ResolveOverlaps
// with options.min_size; appends the result to `found`. Status OutOfMemory
// when memory runs out (found is left as it was); otherwise Ok.
VOKT_API Status ScanBuffer(const std::uint8_t* data, std::size_t len, const ScanOptions& options,
                           std::vector<FoundStream>& found) noexcept;

}  // namespace vokt
