// The walker is a second, deliberately plain reading of the bit stream: one
// bit at a time, no fast path, no 16-bit wrap-around. Plainness is the point:
// it serves listings and checks, where being easy to follow matters more than
// speed, and it is tested against the decoder rather than sharing its code.
// (So its BitReader is a third bit reader beside the decoder's two, the
// format's own ReadBit for the careful path and BitWindow for the fast one:
// a check on them, not a copy of them.) The position width is BitWidth's, the
// one definition of the format.
#include "codec/stream_walk.h"

#include <algorithm>

#include "codec/ucompressor.h"

#include <utility>

namespace vokt {

namespace {

class BitReader {
 public:
  BitReader(const std::uint8_t* src, std::size_t src_len, std::size_t start)
      : src_(src), src_len_(src_len), next_(start), start_(start) {}

  // False when the byte holding the next bit lies past the source.
  bool Read(unsigned& bit) {
    if (left_ == 0) {
      if (next_ >= src_len_) return false;
      byte_ = src_[next_++];
      left_ = 8;
    }
    --left_;
    bit = (byte_ >> left_) & 1u;
    return true;
  }

  std::size_t BytesFetched() const { return next_ - start_; }

 private:
  const std::uint8_t* src_;
  std::size_t src_len_;
  std::size_t next_;
  std::size_t start_;
  unsigned byte_ = 0;
  unsigned left_ = 0;
};

}  // namespace

StreamWalk WalkStream(const std::uint8_t* src, std::size_t src_len, bool keep_tokens) {
  StreamWalk walk;
  const auto keep = [](void* context, const StreamToken& token) {
    static_cast<std::vector<StreamToken>*>(context)->push_back(token);
  };
  std::vector<StreamToken> tokens;
  walk = WalkStream(src, src_len, keep_tokens ? +keep : nullptr, &tokens);
  walk.tokens = std::move(tokens);
  return walk;
}

StreamWalk WalkStream(const std::uint8_t* src, std::size_t src_len, TokenSink sink, void* context) {
  StreamWalk walk;
  if (src_len < 4) {
    walk.status = WalkStatus::CutShort;
    return walk;
  }
  walk.unpacked_size = std::size_t{src[0]} << 8 | src[1];
  const std::size_t field = std::size_t{src[2]} << 8 | src[3];
  if (field < 2) {
    // The bit stream would begin inside the header.
    walk.status = WalkStatus::BrokenRule;
    return walk;
  }
  walk.literal_area = field - 2;
  const std::size_t bits_at = field + 2;
  BitReader bits(src, src_len, bits_at);
  std::size_t out = 0;
  std::size_t literal_next = 4;

  // A count code, with the decoder's rule: no data bit is read once the value
  // so far plus the output length has reached the unpacked size.
  auto read_count = [&](std::size_t& value) {
    value = 1;
    for (;;) {
      unsigned bit = 0;
      if (!bits.Read(bit)) return false;
      if (bit != 0) return true;
      if (out + value >= walk.unpacked_size) return true;
      if (!bits.Read(bit)) return false;
      value = value * 2 + bit;
    }
  };
  auto finish = [&](WalkStatus status) {
    walk.status = status;
    walk.literal_bytes = literal_next - 4;
    walk.bit_stream_bytes = bits.BytesFetched();
    // The stream's reach, as Unpack counts it: the literal area ends where
    // the bit stream begins, and literals that ran into the bit stream
    // (a broken rule) are not counted twice.
    const std::size_t bit_end = walk.bit_stream_bytes == 0 ? 0 : bits_at + walk.bit_stream_bytes;
    walk.consumed = std::max(literal_next, bit_end);
    return walk;
  };
  auto add = [&](TokenKind kind, std::size_t length, std::size_t source) {
    if (sink != nullptr) sink(context, StreamToken{kind, out, length, source});
    out += length;
  };
  auto literal_run = [&]() {
    std::size_t n = 0;
    if (!read_count(n)) return WalkStatus::CutShort;
    if (out + n > walk.unpacked_size || literal_next + n > bits_at) return WalkStatus::BrokenRule;
    if (literal_next + n > src_len) return WalkStatus::CutShort;
    ++walk.literal_runs;
    add(TokenKind::LiteralRun, n, literal_next);
    literal_next += n;
    return WalkStatus::Ok;
  };
  auto match = [&]() {
    std::size_t from = 0;
    for (unsigned i = BitWidth(static_cast<std::uint16_t>(out)); i != 0; --i) {
      unsigned bit = 0;
      if (!bits.Read(bit)) return WalkStatus::CutShort;
      from = from * 2 + bit;
    }
    std::size_t count = 0;
    if (!read_count(count)) return WalkStatus::CutShort;
    const std::size_t length = count + 2;
    if (from >= out || out + length > walk.unpacked_size) return WalkStatus::BrokenRule;
    ++walk.matches;
    walk.match_bytes += length;
    add(TokenKind::Match, length, from);
    return WalkStatus::Ok;
  };

  if (const WalkStatus s = literal_run(); s != WalkStatus::Ok) return finish(s);
  while (out < walk.unpacked_size) {
    if (const WalkStatus s = match(); s != WalkStatus::Ok) return finish(s);
    if (out >= walk.unpacked_size) break;
    unsigned flag = 0;
    if (!bits.Read(flag)) return finish(WalkStatus::CutShort);
    if (flag == 0) {
      if (const WalkStatus s = literal_run(); s != WalkStatus::Ok) return finish(s);
      // A run may complete the output; otherwise a match follows it, which
      // the loop reads next.
    }
  }
  return finish(WalkStatus::Ok);
}

}  // namespace vokt
