// The codec's calls that the library's C surface (vokt.h, vokt_insert.h)
// does not have yet, as the WebAssembly module exports them for
// vokt_api.mjs: the stream walk, and the scan of one piece and the overlap
// resolution. Packing, unpacking, sizes, status texts and the insert plan
// are the C calls themselves, exported as they are (CMakeLists.txt).
//
// JavaScript can pass numbers only, so every call takes pointers into the
// module's memory (the caller copies its bytes in, with malloc) and
// returns a status; the figures a call has beside its status go to one
// table of doubles, vokt_js_results(), which the caller reads before its
// next call. Doubles hold every offset of an image exactly (up to 2^53),
// where the module's 32-bit size_t would not.
//
// The module serves one thread (a page's worker, or node's main thread), so
// the tables are kept here between calls.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "codec/stream_walk.h"
#include "vokt/codec.hpp"
#include "vokt/scan.hpp"

namespace {
// The figures of the last call; their meaning is listed at each call.
double results[16];
// Streams of the last scan call, kFoundFields doubles each: offset, packed
// size, unpacked size, tokens, confidence (vokt::Confidence's number),
// literal area, nested (0 or 1), the outer stream's offset, cut short (0 or
// 1), the bytes a stream cut short misses at least.
constexpr std::size_t kFoundFields = 10;
std::vector<double> found;
// Tokens of the last walk, four doubles each: kind (0 run, 1 match), output
// position, length, source.
std::vector<double> tokens;

int KeepStreams(const std::vector<vokt::FoundStream>& streams) {
  try {
    found.clear();
    found.reserve(streams.size() * kFoundFields);
    for (const vokt::FoundStream& s : streams) {
      found.insert(found.end(),
                   {static_cast<double>(s.offset), static_cast<double>(s.packed_size),
                    static_cast<double>(s.unpacked_size), static_cast<double>(s.tokens),
                    static_cast<double>(s.confidence), static_cast<double>(s.literal_size),
                    s.nested ? 1.0 : 0.0, static_cast<double>(s.outer), s.cut_short ? 1.0 : 0.0,
                    static_cast<double>(s.missing)});
    }
  } catch (const std::bad_alloc&) {
    found.clear();
    return static_cast<int>(vokt::Status::OutOfMemory);
  }
  results[0] = static_cast<double>(streams.size());
  return 0;
}
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE double* vokt_js_results() { return results; }
EMSCRIPTEN_KEEPALIVE const double* vokt_js_found() { return found.data(); }
EMSCRIPTEN_KEEPALIVE const double* vokt_js_tokens() { return tokens.data(); }

// Returns the walk's status (0 ok, 1 cut short, 2 a broken rule, 8 out of
// memory). results: unpacked size, literal area, literal bytes, bit-stream
// bytes, consumed, literal runs, matches, match bytes, tokens kept.
EMSCRIPTEN_KEEPALIVE int vokt_js_walk(const std::uint8_t* src, std::size_t src_len,
                                      int keep_tokens) {
  try {
    const vokt::StreamWalk w = vokt::WalkStream(src, src_len, keep_tokens != 0);
    tokens.clear();
    tokens.reserve(w.tokens.size() * 4);
    for (const vokt::StreamToken& t : w.tokens) {
      tokens.insert(tokens.end(), {t.kind == vokt::TokenKind::Match ? 1.0 : 0.0,
                                   static_cast<double>(t.output_position),
                                   static_cast<double>(t.length), static_cast<double>(t.source)});
    }
    const std::size_t figures[] = {w.unpacked_size, w.literal_area, w.literal_bytes,
                                   w.bit_stream_bytes, w.consumed, w.literal_runs,
                                   w.matches, w.match_bytes, w.tokens.size()};
    for (std::size_t i = 0; i < sizeof figures / sizeof figures[0]; ++i) {
      results[i] = static_cast<double>(figures[i]);
    }
    return static_cast<int>(w.status);
  } catch (const std::bad_alloc&) {
    tokens.clear();
    return static_cast<int>(vokt::Status::OutOfMemory);
  }
}

// vokt::ScanPiece in one thread; the candidates (of every size) go to
// vokt_js_found(). results: streams, offsets judged.
EMSCRIPTEN_KEEPALIVE int vokt_js_scan_piece(const std::uint8_t* data, std::size_t len, double base,
                                            int last) {
  vokt::ScanOptions options;
  options.threads = 1;
  std::vector<vokt::FoundStream> streams;
  std::size_t judged = 0;
  const vokt::Status s = vokt::ScanPiece(data, len, static_cast<std::uint64_t>(base), last != 0,
                                         options, streams, &judged);
  if (s != vokt::Status::Ok) return static_cast<int>(s);
  const int kept = KeepStreams(streams);
  results[1] = static_cast<double>(judged);
  return kept;
}

// vokt::ResolveOverlaps of `count` streams laid out as vokt_js_found() lays
// them out, with the smallest unpacked size listed; the result goes to
// vokt_js_found(). results: streams.
EMSCRIPTEN_KEEPALIVE int vokt_js_resolve(const double* streams, std::size_t count,
                                         std::size_t min_size) {
  try {
    std::vector<vokt::FoundStream> all(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double* f = streams + i * kFoundFields;
      all[i].offset = static_cast<std::uint64_t>(f[0]);
      all[i].packed_size = static_cast<std::size_t>(f[1]);
      all[i].unpacked_size = static_cast<std::size_t>(f[2]);
      all[i].tokens = static_cast<std::size_t>(f[3]);
      all[i].confidence = static_cast<vokt::Confidence>(static_cast<int>(f[4]));
      all[i].literal_size = static_cast<std::size_t>(f[5]);
      all[i].cut_short = f[8] != 0;
      all[i].missing = static_cast<std::size_t>(f[9]);
    }
    vokt::ResolveOverlaps(all, min_size);
    return KeepStreams(all);
  } catch (const std::bad_alloc&) {
    return static_cast<int>(vokt::Status::OutOfMemory);
  }
}

}  // extern "C"
