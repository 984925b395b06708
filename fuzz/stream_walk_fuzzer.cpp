// The stream walker on arbitrary bytes: it must end, read only the bytes it
// is given (a heap copy of the exact size, so ASan sees any overrun), and,
// whenever it calls a stream well-formed, agree with the decoder: the same
// length, and tokens that rebuild exactly the bytes the decoder writes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/stream_walk.h"
#include "fuzz_check.h"
#include "vokt/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> src(data, data + size);
  const vokt::StreamWalk walk = vokt::WalkStream(src.data(), src.size(), true);
  const vokt::StreamWalk counts = vokt::WalkStream(src.data(), src.size(), false);
  FUZZ_CHECK(counts.status == walk.status && counts.consumed == walk.consumed &&
                 counts.matches == walk.matches && counts.literal_runs == walk.literal_runs &&
                 counts.tokens.empty(),
             "a walk without tokens counts differently");
  FUZZ_CHECK(walk.tokens.size() == walk.literal_runs + walk.matches, "%zu tokens, %zu + %zu",
             walk.tokens.size(), walk.literal_runs, walk.matches);
  if (walk.status != vokt::WalkStatus::Ok) return 0;

  std::vector<std::uint8_t> out(vokt::kMaxUnpackedSize + 1);
  const vokt::Result r = vokt::Unpack(src.data(), src.size(), out.data(), out.size());
  FUZZ_CHECK(r.ok(), "walk Ok, decoder status %d", static_cast<int>(r.status));
  FUZZ_CHECK(r.written == walk.unpacked_size, "decoder wrote %zu, header says %zu", r.written,
             walk.unpacked_size);
  FUZZ_CHECK(r.consumed == walk.consumed, "decoder consumed %zu, walk %zu", r.consumed,
             walk.consumed);
  FUZZ_CHECK(walk.consumed <= src.size(), "walk consumed %zu of %zu", walk.consumed, src.size());

  std::vector<std::uint8_t> rebuilt;
  for (const vokt::StreamToken& t : walk.tokens) {
    FUZZ_CHECK(t.output_position == rebuilt.size(), "token at %zu, output %zu", t.output_position,
               rebuilt.size());
    for (std::size_t i = 0; i < t.length; ++i) {
      if (t.kind == vokt::TokenKind::LiteralRun) {
        FUZZ_CHECK(t.source + i < src.size(), "literal past the source");
        rebuilt.push_back(src[t.source + i]);
      } else {
        FUZZ_CHECK(t.source + i < rebuilt.size(), "match from unwritten bytes");
        rebuilt.push_back(rebuilt[t.source + i]);
      }
    }
  }
  out.resize(r.written);
  FUZZ_CHECK(rebuilt == out, "tokens rebuild other bytes than the decoder writes");
  return 0;
}
