// Walking a packed stream token by token, for tools that show what a stream
// holds rather than what it unpacks to.
//
// The walker reads the header and the bit stream exactly as the decoder does
// (the same count codes, the same stop rule inside them, the same position
// widths) but keeps no output: it records each token's place in the output,
// its kind, its length and where its bytes come from. Where the decoder keeps
// going on a stream that breaks the format's rules (a match that copies from
// bytes not yet written, a token that passes the unpacked size, literals
// taken from past the literal area), the walker stops and says so, because a
// listing of such a stream would describe bytes that are not there.
//
// Promises: reads only src[0..src_len); ends on every input (each token adds
// at least one output byte and the output never passes 65535 bytes); the
// codec's own counters are not involved, so a walk never disturbs a Codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vokt {

enum class TokenKind : std::uint8_t { LiteralRun, Match };

struct StreamToken {
  TokenKind kind = TokenKind::LiteralRun;
  // Output bytes before the token.
  std::size_t output_position = 0;
  // Output bytes the token adds (1 or more for a run, 3 or more for a match).
  std::size_t length = 0;
  // A run: the offset of its first byte from the start of the stream (inside
  // the literal area). A match: the output position it copies from.
  std::size_t source = 0;
};

enum class WalkStatus : std::uint8_t {
  Ok,
  // The stream needs bytes past src_len.
  CutShort,
  // A token breaks the format's rules (see above); `tokens` ends before it.
  BrokenRule,
};

struct StreamWalk {
  WalkStatus status = WalkStatus::Ok;
  std::size_t unpacked_size = 0;     // from the header
  std::size_t literal_area = 0;      // from the header's length field (field - 2)
  std::size_t literal_bytes = 0;     // literal bytes the tokens take
  std::size_t bit_stream_bytes = 0;  // bit-stream bytes decoding fetches
  // The stream's length, as Unpack's `consumed` counts it: up to the last
  // bit-stream byte fetched (the literal area included, used or not).
  std::size_t consumed = 0;
  std::size_t literal_runs = 0;
  std::size_t matches = 0;
  std::size_t match_bytes = 0;  // output bytes the matches add
  // Every token, in order; left empty when the caller asks for counts only.
  std::vector<StreamToken> tokens;
};

// Walks the stream at the start of src[0..src_len). With keep_tokens false
// only the counts are filled in (no memory is taken). For a stream whose
// status is Ok, `consumed` equals what vokt::PackedSize reports and the tokens
// rebuild exactly the bytes vokt::Unpack gives.
StreamWalk WalkStream(const std::uint8_t* src, std::size_t src_len, bool keep_tokens);

// The same walk, handing each token to sink(context, token) as it is read
// instead of keeping it (sink may be null): `tokens` stays empty and no
// memory is taken.
using TokenSink = void (*)(void* context, const StreamToken& token);
StreamWalk WalkStream(const std::uint8_t* src, std::size_t src_len, TokenSink sink, void* context);

}  // namespace vokt
