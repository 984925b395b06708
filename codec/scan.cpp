// Finding streams: the strict walk of one offset, the scan of a piece of an
// image over worker threads, and the choice among overlapping finds.
//
// The walk reads the tokens as the decoder does, through the same bit
// window, but refuses at once what no stream the encoder writes contains
// (see vokt/scan.hpp), so it writes nothing and stops after a token or two on
// most offsets. A walk that passes reads exactly the bits the decoder reads:
// every count stays within the unpacked size, so the decoder's early stop of
// a count code never comes into play.
//
// Work is cut into blocks of offsets that the workers take in turn; each
// block's finds are kept apart and joined in block order at the end, so the
// result does not depend on how many workers there were or which took what.
#include "codec/scan_core.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>

#include "codec/bit_reader.h"
#include "codec/smallest.h"
#include "codec/ucompressor.h"

namespace vokt {

namespace {

// The walk's view of a bit stream that may end anywhere. Loads go straight to
// the data while 8 bytes remain; for the last ones the window moves to a
// zero-padded copy, whose padding shows as 0 bits (the walk tells those
// from the stream's own bits by the position it ends at).
class StreamBits {
 public:
  StreamBits(const std::uint8_t* bits, const std::uint8_t* end)
      : origin_(bits), end_(end), window_(Start(bits, end)) {}

  std::uint64_t Peek() const { return window_.Peek(); }
  unsigned Avail() const { return window_.Avail(); }
  void Skip(unsigned n) { window_.Skip(n); }

  // Tops the window up; false once every byte of the data is in it already.
  bool Refill() {
    if (window_.CanRefill()) {
      window_.Refill();
      return true;
    }
    if (inTail_) return false;
    MoveToTail(window_.BitPos(origin_));
    return true;
  }

  // Bits taken since the start.
  std::size_t BitPos() const {
    return inTail_ ? tailByte_ * 8 + window_.BitPos(tail_) : window_.BitPos(origin_);
  }

 private:
  // Fewer than 16 bytes are left when the window cannot load in place, and
  // every load from the copy starts at most 8 bytes in.
  static constexpr std::size_t kTail = 24;

  BitWindow Start(const std::uint8_t* bits, const std::uint8_t* end) {
    if (end - bits >= 8) return BitWindow(bits, 0, end);
    inTail_ = true;
    tailByte_ = 0;
    std::memset(tail_, 0, kTail);
    std::memcpy(tail_, bits, static_cast<std::size_t>(end - bits));
    return BitWindow(tail_, 0, tail_ + kTail);
  }

  void MoveToTail(std::size_t bit) {
    inTail_ = true;
    tailByte_ = bit >> 3;
    std::memset(tail_, 0, kTail);
    std::memcpy(tail_, origin_ + tailByte_, static_cast<std::size_t>(end_ - origin_) - tailByte_);
    window_ = BitWindow(tail_, bit & 7, tail_ + kTail);
  }

  const std::uint8_t* origin_;
  const std::uint8_t* end_;
  bool inTail_ = false;
  std::size_t tailByte_ = 0;  // the byte of the data that tail_[0] copies
  std::uint8_t tail_[kTail];  // filled when the window moves there
  BitWindow window_;
};

// The bit stream read in place, for offsets far enough from the end of the
// data: a plain BitWindow, which gives up (Refill false) where StreamBits
// would move to its copy. The walk then starts again with StreamBits.
class InPlaceBits {
 public:
  InPlaceBits(const std::uint8_t* bits, const std::uint8_t* end)
      : origin_(bits), window_(bits, 0, end) {}

  std::uint64_t Peek() const { return window_.Peek(); }
  unsigned Avail() const { return window_.Avail(); }
  void Skip(unsigned n) { window_.Skip(n); }
  bool Refill() {
    if (!window_.CanRefill()) return false;
    window_.Refill();
    return true;
  }
  std::size_t BitPos() const { return window_.BitPos(origin_); }

 private:
  const std::uint8_t* origin_;
  BitWindow window_;
};

// The strict walk of the stream at p[0..real), real <= kMaxPackedSize.
// `limited` says that real stopped at kMaxPackedSize, not at the data's end.
// With InPlaceBits, `unsure` is set when the walk reaches the last bytes of
// the data and must be made again with StreamBits.
template <typename Bits>
StreamShape Walk(const std::uint8_t* p, std::size_t real, bool limited, std::size_t minSize,
                 bool& unsure) {
  constexpr bool kInPlace = std::is_same_v<Bits, InPlaceBits>;
  StreamShape r;
  const auto fail = [&r](StreamCheck why) {
    r.check = why;
    return r;
  };
  const StreamCheck truncated = limited ? StreamCheck::TooLong : StreamCheck::CutShort;
  if (real < 4) return fail(StreamCheck::CutShort);
  const std::size_t size = std::size_t{p[0]} << 8 | p[1];
  r.unpacked_size = size;
  if (size < minSize) return fail(StreamCheck::TooSmall);
  const std::size_t lengthField = std::size_t{p[2]} << 8 | p[3];
  if (lengthField < 3 || lengthField - 2 > size) return fail(StreamCheck::BadLengthField);
  const std::size_t literals = lengthField - 2;
  const std::size_t bitsAt = 4 + literals;
  if (bitsAt >= real) return fail(truncated);
  if constexpr (kInPlace) {
    if (real - bitsAt < 8) {
      unsure = true;
      return r;
    }
  }

  Bits in(p + bitsAt, p + real);
  const std::size_t realBits = (real - bitsAt) * 8;
  // Makes sure the code that starts `at` bits down, and `after` bits past
  // it, are in the window; its pair bits, or a failure.
  std::uint64_t w = 0;
  const auto code = [&](unsigned at, std::uint64_t stops, unsigned after, unsigned& pairs) {
    w = in.Peek();
    pairs = CodePairBits(w, at, stops);
    if (pairs <= 30 && at + pairs + 1 + after <= in.Avail()) return StreamCheck::Stream;
    if (!in.Refill()) {
      if constexpr (kInPlace) unsure = true;
      return truncated;
    }
    w = in.Peek();
    pairs = CodePairBits(w, at, stops);
    if (pairs <= 30) return StreamCheck::Stream;
    // After a refill 56 bits are there: a code that has not ended within
    // them has 16 data bits or more, or runs past the data.
    return in.BitPos() + at + 31 > realBits ? truncated : StreamCheck::LongCode;
  };

  r.literal_size = literals;
  unsigned pairs = 0;
  if (const StreamCheck c = code(0, kStopBits, 0, pairs); c != StreamCheck::Stream) return fail(c);
  std::size_t dst = CodeValue(w, 0, pairs);
  if (dst > literals) return fail(StreamCheck::LiteralCount);
  in.Skip(pairs + 1);
  std::size_t literalsTaken = dst;
  std::size_t tokens = 1;
  bool endsWithMatch = false;
  // A rule broken after some tokens kept them all: how many.
  const auto failAfter = [&r, &tokens, &dst, &in](StreamCheck why) {
    r.check = why;
    r.tokens = tokens;
    r.decoded = dst;
    r.bits_kept = in.BitPos();
    return r;
  };

  // The position field's width, kept from one match to the next: computed
  // from the output length each time, it would put each count's value into
  // the chain of reads from one token to the next.
  unsigned width = BitWidth(static_cast<std::uint16_t>(dst));
  std::size_t widthEnd = std::size_t{1} << width;
  std::uint64_t matchStops = kStopBits >> width;
  while (dst < size) {
    if (dst >= widthEnd) {
      width = BitWidth(static_cast<std::uint16_t>(dst));
      widthEnd = std::size_t{1} << width;
      matchStops = kStopBits >> width;
    }
    // A match, and the flag bit after it.
    if (const StreamCheck c = code(width, matchStops, 1, pairs); c != StreamCheck::Stream) {
      return failAfter(c);
    }
    if ((w >> (64 - width)) >= dst) return failAfter(StreamCheck::SourceAhead);
    const std::size_t total = CodeValue(w, width, pairs) + 2;
    if (total > size - dst) return failAfter(StreamCheck::PastSize);
    in.Skip(width + pairs + 1);
    dst += total;
    ++tokens;
    // The literal bytes still to be taken must fit in the output still to
    // be made: a match that leaves less room than that is as wrong as a run
    // that passes the literal area, only found many tokens sooner.
    if (literals - literalsTaken > size - dst) return failAfter(StreamCheck::LiteralCount);
    if (dst == size) {
      endsWithMatch = true;
      break;
    }
    if ((in.Peek() >> 63) != 0) {
      in.Skip(1);
      continue;
    }
    // Flag bit 0, then a literal run.
    if (const StreamCheck c = code(1, kStopBits >> 1, 0, pairs); c != StreamCheck::Stream) {
      return failAfter(c);
    }
    const std::size_t n = CodeValue(w, 1, pairs);
    if (n > literals - literalsTaken) return failAfter(StreamCheck::LiteralCount);
    if (n > size - dst) return failAfter(StreamCheck::PastSize);
    in.Skip(pairs + 2);
    dst += n;
    literalsTaken += n;
    ++tokens;
  }
  if (literalsTaken != literals) return failAfter(StreamCheck::LiteralCount);

  const std::size_t bits = in.BitPos();
  if (bits > realBits) return failAfter(truncated);
  const std::size_t bitBytes = (bits + 7) / 8;
  const unsigned pad = static_cast<unsigned>(bitBytes * 8 - bits);
  const unsigned padBits = p[bitsAt + bitBytes - 1] & ((1u << pad) - 1);
  // After a final match the encoder writes a 1 bit that no decoder reads.
  const bool trailingBit = endsWithMatch && pad != 0 && padBits == 1u << (pad - 1);
  if (padBits != 0 && !trailingBit) return failAfter(StreamCheck::Padding);
  r.check = StreamCheck::Stream;
  r.packed_size = bitsAt + bitBytes;
  r.tokens = tokens;
  return r;
}

// Decodes a stream that passed the walk and packs it again. One per worker:
// it keeps both packers' working memory between streams.
class Verifier {
 public:
  Verifier() : out_(TCompressor::kMinDecodeBuffer), packed_(PackBound(kMaxUnpackedSize)) {}

  // p[0..real) holds the stream and what follows it. False when the decoder
  // does not agree with the walk, which would be a fault of the walk.
  bool Judge(const std::uint8_t* p, std::size_t real, const StreamShape& shape,
             Confidence& confidence) {
    const std::uint16_t written = codec_.Decompress(p, real, out_.data(), out_.size());
    if (codec_.Status() != TCodecStatus::Ok || written != shape.unpacked_size ||
        codec_.Consumed() != shape.packed_size) {
      return false;
    }
    const auto size = static_cast<std::uint16_t>(shape.unpacked_size);
    const std::uint16_t n = codec_.Compress(out_.data(), packed_.data(), size, packed_.size());
    if (codec_.Status() == TCodecStatus::Ok && Same(p, real, n)) {
      confidence = Confidence::RepacksClassic;
      return true;
    }
    const Result smallest = smallest_.Pack(out_.data(), size, packed_.data(), packed_.size());
    confidence = smallest.ok() && Same(p, real, smallest.written) ? Confidence::RepacksSmallest
                                                                  : Confidence::Valid;
    return true;
  }

  // p[0..real) holds the start of a stream the data's end cuts short inside
  // its bit stream. The greedy packer picks each token from the bytes up to
  // its end, so given what the tokens before the cut make it writes those
  // tokens again: true when its literal area is the start of the stream's and
  // its bit stream agrees with the stream's but for the last kCutSlackBits
  // (its end and padding). Chance walks, and chance headers whose bit stream
  // falls into a real stream's, make bytes it would pack otherwise.
  bool JudgeCut(const std::uint8_t* p, std::size_t real, const StreamShape& shape) {
    const std::uint16_t written = codec_.Decompress(p, real, out_.data(), out_.size());
    if (codec_.Status() != TCodecStatus::CutShort || written == 0) return false;
    const std::uint16_t n = codec_.Compress(out_.data(), packed_.data(), written, packed_.size());
    if (codec_.Status() != TCodecStatus::Ok || n < 4) return false;
    const std::size_t literals = (std::size_t{packed_[2]} << 8 | packed_[3]) - 2;
    const std::size_t bitsAt = 4 + literals;
    if (literals > shape.literal_size || bitsAt > n) return false;
    if (std::memcmp(packed_.data() + 4, p + 4, literals) != 0) return false;
    const std::size_t theirs = 4 + shape.literal_size;
    const std::size_t bits = (n - bitsAt) * 8;
    if (bits < kCutSlackBits * 2) return false;
    const std::size_t bytes = std::min(n - bitsAt, real - theirs);
    std::size_t same = 0;
    while (same < bytes && packed_[bitsAt + same] == p[theirs + same]) ++same;
    std::size_t sameBits = same * 8;
    if (same < bytes) {
      const unsigned diff = packed_[bitsAt + same] ^ p[theirs + same];
      sameBits += static_cast<std::size_t>(std::countl_zero(static_cast<std::uint8_t>(diff)));
    }
    return sameBits + kCutSlackBits >= bits;
  }

 private:
  static constexpr std::size_t kCutSlackBits = 64;

  bool Same(const std::uint8_t* p, std::size_t real, std::size_t n) const {
    return n != 0 && n <= real && std::memcmp(packed_.data(), p, n) == 0;
  }

  TCompressor codec_;
  detail::TSmallestPacker smallest_;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> packed_;
};

std::uint64_t End(const FoundStream& s) { return s.offset + s.packed_size; }
std::uint64_t LiteralsBegin(const FoundStream& s) { return s.offset + 4; }
std::uint64_t LiteralsEnd(const FoundStream& s) { return s.offset + 4 + s.literal_size; }

// The weight of evidence ResolveOverlaps ranks by: every token kept every
// rule, and a packer writing the stream again is worth as much as a stream
// of Medium confidence on its own.
std::size_t Evidence(const FoundStream& s) {
  return s.tokens + (s.confidence != Confidence::Valid ? kMediumTokens : 0);
}

// A stream kept by ResolveOverlaps: the bytes it takes, and its literal area.
struct KeptStream {
  std::uint64_t offset;
  std::uint64_t end;
  std::uint64_t literalsBegin = 0;
  std::uint64_t literalsEnd = 0;
  bool operator<(const KeptStream& other) const { return offset < other.offset; }
};

// Adds the stream to `kept` unless it shares a byte with one there. The
// streams kept never overlap each other, so a newcomer needs comparing with
// its two neighbours only.
bool TryKeep(std::set<KeptStream>& kept, const FoundStream& s) {
  const KeptStream k{s.offset, End(s), LiteralsBegin(s), LiteralsEnd(s)};
  const auto next = kept.lower_bound(k);
  if (next != kept.end() && next->offset < k.end) return false;
  if (next != kept.begin() && std::prev(next)->end > k.offset) return false;
  kept.insert(next, k);
  return true;
}

void ScanBlock(const std::uint8_t* data, std::size_t len, std::size_t from, std::size_t to,
               std::uint64_t base, bool last, std::optional<Verifier>& verifier,
               std::vector<FoundStream>& found) {
  // Every size: the minimum asked for is applied once overlaps are resolved.
  constexpr std::size_t minSize = 1;
  for (std::size_t o = from; o < to; ++o) {
    const std::uint8_t* p = data + o;
    const std::size_t real = std::min(len - o, kMaxPackedSize);
    const bool limited = len - o > kMaxPackedSize;
    bool unsure = false;
    StreamShape shape = Walk<InPlaceBits>(p, real, limited, minSize, unsure);
    if (unsure) shape = Walk<StreamBits>(p, real, limited, minSize, unsure);
    if (shape.check != StreamCheck::Stream) {
      // Only the last piece can cut a stream; a walk that ends near the
      // data's end read the zeros past it as bits, and may break a rule there
      // rather than run out.
      const std::size_t bitBytes = real - std::min(real, 4 + shape.literal_size);
      if (!last || limited || shape.tokens < kCutShortTokens ||
          shape.bits_kept + 64 < bitBytes * 8) {
        continue;
      }
      if (!verifier) verifier.emplace();
      if (!verifier->JudgeCut(p, real, shape)) continue;
      FoundStream f;
      f.offset = base + o;
      f.packed_size = real;
      f.unpacked_size = shape.unpacked_size;
      f.tokens = shape.tokens;
      f.confidence = Confidence::RepacksClassic;
      f.literal_size = shape.literal_size;
      f.cut_short = true;
      // The literal area is whole; the bit stream needs a byte at least.
      f.missing = 1;
      found.push_back(f);
      continue;
    }
    Confidence confidence = Confidence::Valid;
    // Made at the first stream: most blocks hold none, and the packers'
    // working memory is megabytes to fault in.
    if (!verifier) verifier.emplace();
    if (!verifier->Judge(p, real, shape, confidence)) continue;
    FoundStream f;
    f.offset = base + o;
    f.packed_size = shape.packed_size;
    f.unpacked_size = shape.unpacked_size;
    f.tokens = shape.tokens;
    f.confidence = confidence;
    f.literal_size = shape.literal_size;
    found.push_back(f);
  }
}

}  // namespace

const char* StreamCheckText(StreamCheck check) noexcept {
  switch (check) {
    case StreamCheck::Stream:
      return "a packed stream";
    case StreamCheck::CutShort:
      return "cut short by the end of the data";
    case StreamCheck::TooLong:
      return "longer than a packed stream can be";
    case StreamCheck::TooSmall:
      return "unpacked size below the minimum";
    case StreamCheck::BadLengthField:
      return "the length field announces no literal, or too many";
    case StreamCheck::LongCode:
      return "a count code with 16 data bits or more";
    case StreamCheck::PastSize:
      return "a literal run or match passes the unpacked size";
    case StreamCheck::SourceAhead:
      return "a match copies from at or past the output length";
    case StreamCheck::LiteralCount:
      return "the literal runs do not take the literal area exactly";
    case StreamCheck::Padding:
      return "the bits after the last code are not zero";
  }
  return "unknown";
}

ConfidenceLevel core::ConfidenceLevelOf(const FoundStream& stream) noexcept {
  if (stream.confidence != Confidence::Valid) return ConfidenceLevel::High;
  return stream.tokens >= kMediumTokens ? ConfidenceLevel::Medium : ConfidenceLevel::Low;
}

const char* core::ConfidenceLevelText(ConfidenceLevel level) noexcept {
  switch (level) {
    case ConfidenceLevel::Low:
      return "low";
    case ConfidenceLevel::Medium:
      return "medium";
    case ConfidenceLevel::High:
      return "high";
  }
  return "unknown";
}

const char* core::ConfidenceText(Confidence confidence) noexcept {
  switch (confidence) {
    case Confidence::Valid:
      return "valid";
    case Confidence::RepacksSmallest:
      return "smallest";
    case Confidence::RepacksClassic:
      return "classic";
  }
  return "unknown";
}

StreamShape CheckStream(const std::uint8_t* src, std::size_t src_len,
                        std::size_t min_size) noexcept {
  // The walk reads nothing past real: for the last bytes of the bit stream
  // its window moves to a padded copy of its own.
  const std::size_t real = std::min(src_len, kMaxPackedSize);
  bool unsure = false;
  return Walk<StreamBits>(src, real, src_len > kMaxPackedSize, std::max<std::size_t>(min_size, 1),
                          unsure);
}

Status ScanPiece(const std::uint8_t* data, std::size_t len, std::uint64_t base, bool last,
                 const ScanOptions& options, std::vector<FoundStream>& found,
                 std::size_t* judged) noexcept {
  const std::size_t end = last ? len : (len > kScanOverlap ? len - kScanOverlap : 0);
  if (judged != nullptr) *judged = end;
  if (end == 0) return Status::Ok;
  try {
    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    threads = std::max(threads, 1u);
    // Blocks small enough to share the work evenly, large enough that
    // taking one costs nothing next to judging it.
    const std::size_t block =
        std::clamp<std::size_t>(end / (std::size_t{threads} * 16), 4096, 1 << 20);
    const std::size_t blocks = (end + block - 1) / block;
    std::vector<std::vector<FoundStream>> perBlock(blocks);
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> outOfMemory{false};
    const auto work = [&]() {
      try {
        std::optional<Verifier> verifier;
        for (std::size_t b; (b = nextBlock.fetch_add(1)) < blocks;) {
          ScanBlock(data, len, b * block, std::min(end, (b + 1) * block), base, last, verifier,
                    perBlock[b]);
        }
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
        nextBlock = blocks;
      }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < std::min<std::size_t>(threads, blocks); ++t) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads: the blocks get done all the same
      }
    }
    work();
    for (std::thread& t : workers) t.join();
    if (outOfMemory) return Status::OutOfMemory;
    std::size_t count = found.size();
    for (const auto& b : perBlock) count += b.size();
    found.reserve(count);
    for (const auto& b : perBlock) found.insert(found.end(), b.begin(), b.end());
    return Status::Ok;
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory;
  }
}

void ResolveOverlaps(std::vector<FoundStream>& found, std::size_t min_size) {
  std::vector<std::size_t> byOffset(found.size());
  for (std::size_t i = 0; i < byOffset.size(); ++i) byOffset[i] = i;
  std::stable_sort(byOffset.begin(), byOffset.end(), [&found](std::size_t a, std::size_t b) {
    return found[a].offset < found[b].offset;
  });
  // A long stream whose literal area holds another explains those bytes
  // better than the one inside does: it is ranked as high as that one.
  std::vector<std::size_t> rank(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) rank[i] = Evidence(found[i]);
  for (std::size_t k = 0; k < byOffset.size(); ++k) {
    const FoundStream& outer = found[byOffset[k]];
    if (core::ConfidenceLevelOf(outer) == ConfidenceLevel::Low) continue;
    const std::uint64_t from = LiteralsBegin(outer);
    const std::uint64_t to = LiteralsEnd(outer);
    for (std::size_t j = k + 1; j < byOffset.size() && found[byOffset[j]].offset < to; ++j) {
      const FoundStream& inner = found[byOffset[j]];
      if (inner.offset >= from && End(inner) <= to) {
        rank[byOffset[k]] = std::max(rank[byOffset[k]], Evidence(inner));
      }
    }
  }
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&found, &rank](std::size_t a, std::size_t b) {
    if (rank[a] != rank[b]) return rank[a] > rank[b];
    if (found[a].packed_size != found[b].packed_size) {
      return found[a].packed_size > found[b].packed_size;
    }
    return found[a].offset < found[b].offset;
  });

  // The outer streams first, then the nested ones among themselves.
  std::set<KeptStream> outers;
  std::vector<FoundStream> result;
  std::vector<std::size_t> left;
  for (const std::size_t i : order) {
    const FoundStream& s = found[i];
    if (TryKeep(outers, s)) {
      result.push_back(s);
    } else if (core::ConfidenceLevelOf(s) != ConfidenceLevel::Low) {
      left.push_back(i);
    }
  }
  std::set<KeptStream> nested;
  for (const std::size_t i : left) {
    FoundStream s = found[i];
    auto holder = outers.upper_bound(KeptStream{s.offset, s.offset});
    if (holder == outers.begin()) continue;
    --holder;
    if (s.offset < holder->literalsBegin || End(s) > holder->literalsEnd) continue;
    if (!TryKeep(nested, s)) continue;
    s.nested = true;
    s.outer = holder->offset;
    result.push_back(s);
  }
  const std::size_t smallest = std::max<std::size_t>(min_size, 1);
  std::erase_if(result, [smallest](const FoundStream& s) { return s.unpacked_size < smallest; });
  std::sort(result.begin(), result.end(),
            [](const FoundStream& a, const FoundStream& b) { return a.offset < b.offset; });
  // A stream nested in one that unpacks to less than the minimum is listed
  // on its own: no row may name an outer stream that is not listed. In
  // offset order a nested stream's outer one is the last stream before it
  // that is not nested, as those never share a byte.
  std::uint64_t lastOuter = 0;
  bool anyOuter = false;
  for (FoundStream& s : result) {
    if (s.nested && !(anyOuter && s.outer == lastOuter)) {
      s.nested = false;
      s.outer = 0;
    }
    if (!s.nested) {
      lastOuter = s.offset;
      anyOuter = true;
    }
  }
  found = std::move(result);
}

}  // namespace vokt
