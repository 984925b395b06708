// Packing and unpacking speed on the corpus, against the exhaustive search
// and against zlib, with a table of the ratios at the end of the run.
//
// For every corpus input, in one run:
//   encode/indexed      Compress with its match finder (hash chains, suffix
//                       array when their work allowance runs out)
//   encode/exhaustive   the format's exhaustive search and greedy driver (the
//                       tests' reference encoder), one iteration; it also
//                       checks that both give the same bytes
//   decode              Decompress of the packed stream
//   zlib9/deflate       zlib at level 9, raw deflate, stream state reused
//   zlib/inflate        raw inflate of that, stream state reused
//   encode/smallest     Pack in the smallest mode (the optimal parse), with a
//                       table of its sizes beside greedy and zlib -9
// and scaling/<kind>/<bytes>: Compress of 64 KiB of a kind, as inputs of
// 4, 8, 16, 32 and 64 KiB.
//
// Real inputs (system_inputs.h), each cut into inputs of 1, 4, 16 and 64 KiB,
// with the one reused Codec a program that packs many streams keeps:
//   real/encode/<kind>/<n>            Pack, greedy
//   real/zlib9/<kind>/<n>             zlib at level 9, raw deflate, state reused
//   real/libdeflate9/<kind>/<n>       libdeflate at level 9, compressor reused
//   real/decode/<kind>/<n>            Unpack of the greedy streams
//   real/libdeflate-decode/<kind>/<n> libdeflate's decompression of its streams
//   real/smallest/<kind>/<n>          Pack, smallest
//   real/libdeflate6/<kind>/<n>       libdeflate at level 6, compressor reused
//   real/lz4-decode/<kind>/<n>        lz4's safe decompression of its default
//                                     streams (when built with lz4)
// with a table of their ratios and targets.
//
// The heap use of one Compress call is counted by the replaced allocation
// functions of heap_counter.cpp.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#ifdef VOKT_BENCH_LZ4
#include <lz4.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "collected_runs.h"
#include "codec/stream_walk.h"
#include "codec/ucompressor.h"
#include "corpus.h"
#include "heap_counter.h"
#include "models/reference_search.h"
#include "system_inputs.h"
#include "vokt/codec.hpp"

namespace vokt::bench {
namespace {

// One corpus input with what the setup made of it, computed once so that the decoders, the checks
// and the tables all look at the same streams. The benchmarks hold plain pointers to these
// records.
struct Prepared {
  CorpusInput Input;
  Bytes Packed;  // empty when refused
  Bytes Deflated;
  // Bytes in use at the peak of one greedy Compress call, above the level just before it.
  std::size_t PeakHeap = 0;
};

// The records stay here for the whole process. Registered benchmarks point at elements, so nothing
// may be added once registration has begun: growth could move the records and leave those pointers
// dangling.
std::vector<Prepared>& Inputs() {
  static std::vector<Prepared> inputs;
  return inputs;
}

// The length is narrowed to 16 bits, so an input may hold at most 65535 bytes; 65536 would arrive
// as 0. The result is the stream's length, with 0 for an input the encoder refuses, which is how
// Prepare ends up with an empty Packed.
std::uint16_t Pack(TCompressor& codec, const Bytes& in, Bytes& dst) {
  return codec.Compress(in.data(), dst.data(), static_cast<std::uint16_t>(in.size()), dst.size());
}

// Supplies the zlib sizes of the tables; its time is not measured. The window bits of -15 ask for
// raw deflate with a 32 KiB window, without zlib's header and checksum, so the sizes compare bare
// streams.
Bytes Deflate9(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // With deflateBound's worst-case room, a single deflate call with Z_FINISH completes the stream
  // and no loop for more output is needed.
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // The length is taken from the stream state before deflateEnd releases what belongs to it.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Prepare() {
  for (CorpusInput& in : Corpus()) {
    Prepared p;
    TCompressor codec;
    Bytes dst(TCompressor::kMaxStreamSize);
    // The codec object and the output buffer exist before the level is taken, so the difference
    // below holds just what the Compress call itself adds at its highest point.
    const std::size_t before = ResetHeapPeak();
    const std::uint16_t n = Pack(codec, in.Data, dst);
    p.PeakHeap = HeapPeak() - before;
    dst.resize(n);
    p.Packed = std::move(dst);
    p.Deflated = Deflate9(in.Data);
    // The input is moved last, since the packing and the deflate above still read its bytes.
    p.Input = std::move(in);
    Inputs().push_back(std::move(p));
  }
}

// The codec and the output buffer are made once, outside the timed loop, so their construction is
// not part of the figure. DoNotOptimize keeps the compiler from dropping a call whose result is
// otherwise unused.
void EncodeIndexed(benchmark::State& state, const Prepared* p) {
  TCompressor codec;
  Bytes dst(TCompressor::kMaxStreamSize);
  for (auto _ : state) benchmark::DoNotOptimize(Pack(codec, p->Input.Data, dst));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// Times the reference encoder and uses its result as the yardstick for correctness: the stream
// left by the last iteration is compared with the one Prepare stored, outside the timing.
void EncodeExhaustive(benchmark::State& state, const Prepared* p) {
  Bytes out;
  for (auto _ : state) {
    out = test::ReferenceEncoder().Compress(p->Input.Data.data(),
                                            static_cast<std::uint32_t>(p->Input.Data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // The indexed encoder must give the same stream, or refuse one that passes
  // the format's limit.
  const bool same = out.size() > TCompressor::kMaxStreamSize ? p->Packed.empty() : out == p->Packed;
  // The counter puts the outcome of the comparison as a number beside the time, while a mismatch
  // also marks the run as an error.
  state.counters["identical"] = same ? 1 : 0;
  if (!same) state.SkipWithError("indexed and exhaustive encoders differ");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// Registered just for inputs whose stream was not refused. The output buffer has the decoder's
// minimum size, which is more than the input's length needs to be for the comparison at the end.
void Decode(benchmark::State& state, const Prepared* p) {
  TCompressor codec;
  Bytes dst(TCompressor::kMinDecodeBuffer);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        codec.Decompress(p->Packed.data(), p->Packed.size(), dst.data(), dst.size()));
    // Makes the compiler assume the decoded bytes are read, so the writes to dst have to take
    // place in each iteration.
    benchmark::ClobberMemory();
  }
  // The check runs once after the loop, on the output of the last iteration, so that comparing
  // costs no measured time.
  if (codec.Status() != TCodecStatus::Ok ||
      !std::equal(p->Input.Data.begin(), p->Input.Data.end(), dst.begin())) {
    state.SkipWithError("decoding does not give the input back");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// The copies of the stream's tokens alone, one memcpy per literal run and per
// match that does not overlap its source (a byte loop for one that does), with
// no bit read: no decoder that writes its output a token at a time does less.
void CopiesAlone(benchmark::State& state, const Prepared* p) {
  // The stream is parsed here, ahead of the timed loop, which then works from the finished token
  // list.
  const StreamWalk walk = WalkStream(p->Packed.data(), p->Packed.size(), true);
  Bytes dst(TCompressor::kMinDecodeBuffer);
  for (auto _ : state) {
    // What a token's source means depends on its kind: for a literal run it is an offset into the
    // packed stream, for a match a position in the output already written. Tokens have to be
    // replayed in order, as later matches read bytes that earlier tokens put down.
    for (const StreamToken& t : walk.tokens) {
      std::uint8_t* to = dst.data() + t.output_position;
      if (t.kind == TokenKind::LiteralRun) {
        std::memcpy(to, p->Packed.data() + t.source, t.length);
      } else if (t.output_position - t.source >= t.length) {
        std::memcpy(to, dst.data() + t.source, t.length);
      } else {
        // An overlapping match reads bytes it has just written. With output position 100, source
        // 98 and length 5 the distance is 2, so byte 2 copies what byte 0 wrote, and the pair at
        // 98 repeats as a b a b a. A memcpy over such ranges would be undefined.
        for (std::size_t i = 0; i < t.length; ++i) to[i] = dst[t.source + i];
      }
    }
    benchmark::ClobberMemory();
  }
  if (!std::equal(p->Input.Data.begin(), p->Input.Data.end(), dst.begin())) {
    state.SkipWithError("the copies do not give the input back");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// Uses the same level, window and memory settings as Deflate9, so this time belongs to the zlib
// size printed in the tables.
void ZlibDeflate(benchmark::State& state, const Prepared* p) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(p->Input.Data.size())));
  for (auto _ : state) {
    // A reset starts a new stream but keeps zlib's allocated memory, so allocation is left out of
    // the time, as the codec's construction is in EncodeIndexed. The pointers and counts have to
    // be set again because deflate advances them.
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(p->Input.Data.data());
    z.avail_in = static_cast<uInt>(p->Input.Data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
  }
  deflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// Inflates the stream that Prepare stored. The output buffer has exactly the input's size, which
// is known here, so one call with Z_FINISH can complete the stream.
void ZlibInflate(benchmark::State& state, const Prepared* p) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(p->Input.Data.size());
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(p->Deflated.data());
    z.avail_in = static_cast<uInt>(p->Deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    benchmark::DoNotOptimize(inflate(&z, Z_FINISH));
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  // Both vectors have the same length by construction, so this compares contents; like the other
  // checks it sees the last iteration's output.
  if (out != p->Input.Data) state.SkipWithError("inflate does not give the input back");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// A named generator: Make is called with a byte count and returns the data to be cut up. The name
// becomes part of the benchmark's name and is used again to find its result for the tables.
struct ScalingKind {
  const char* Name;
  Bytes (*Make)(std::size_t);
};
const ScalingKind kScaling[] = {
    {"text", EnglishText}, {"code", MachineCode},    {"tiles", TileGraphics4bpp},
    {"tilemap", TileMap},  {"binary", BinaryRandom},
};
// Has to stay in ascending order: PrintTable takes the first entry as the small end of its 64K /
// 4K ratio and the last as the large end.
const std::size_t kScalingSizes[] = {4096, 8192, 16384, 32768, kFullSize};

// Every size packs the same 64 KiB of a kind, cut into inputs of that size
// (16 of 4 KiB, ..., one of 65535 bytes). Packing one small input over and
// over would let the branch predictor learn that input by heart, which
// flatters small sizes: distinct pieces measure what a build that packs many
// different streams sees.
std::size_t ScalingPieces(std::size_t n) { return n == kFullSize ? 1 : 65536 / n; }

// The inputs of n bytes that scaling/<kind>/<n> packs, cut from whole.
std::vector<Bytes> ScalingInputs(const Bytes& whole, std::size_t n) {
  // The whole has to hold at least ScalingPieces(n) * n bytes, as nothing here checks it. For 4096
  // that is 16 * 4096 = 65536 bytes, for kFullSize just the one full input. Bytes beyond that are
  // left out.
  std::vector<Bytes> pieces;
  for (std::size_t i = 0; i < ScalingPieces(n); ++i) {
    pieces.emplace_back(whole.begin() + static_cast<std::ptrdiff_t>(i * n),
                        whole.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
  }
  return pieces;
}

// One iteration packs the whole set of pieces, so the measured time covers about 64 KiB whatever n
// is. ScalingNsPerByte relies on this when it divides by the piece count as well as by n.
void EncodeScaling(benchmark::State& state, Bytes whole, std::size_t n) {
  TCompressor codec;
  Bytes dst(TCompressor::kMaxStreamSize);
  // Cutting copies the bytes into separate vectors, which is done before the timing starts.
  const std::vector<Bytes> pieces = ScalingInputs(whole, n);
  for (auto _ : state) {
    for (const Bytes& piece : pieces) benchmark::DoNotOptimize(Pack(codec, piece, dst));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pieces.size() * n));
}

// ---------------------------------------------------------------------------
// Smallest mode.

struct SmallestPrepared {
  std::size_t Packed = 0;  // 0 when refused
  std::size_t PeakHeap = 0;
};

// Indexed like Inputs().
std::vector<SmallestPrepared>& SmallestInputs() {
  // Entry i belongs to entry i of the greedy records. PrintSmallestTable pairs them by index, so
  // both lists have to keep the same order and length.
  static std::vector<SmallestPrepared> inputs;
  return inputs;
}

// Any result that is not ok is reported as 0, the value the table prints as refused.
std::size_t PackSmallest(Codec& codec, const Bytes& in, Bytes& dst) {
  const Result r = codec.Pack(in.data(), in.size(), dst.data(), dst.size(), PackMode::Smallest);
  return r.ok() ? r.written : 0;
}

void PrepareSmallest() {
  // Walks the greedy records, so Prepare has to have run first; otherwise this list stays empty.
  for (const Prepared& p : Inputs()) {
    SmallestPrepared s;
    Codec codec;
    Bytes dst(PackBound(p.Input.Data.size()));
    // As in Prepare, the codec and the buffer come before the level is taken, which keeps
    // PackBound's room out of the heap figure.
    const std::size_t before = ResetHeapPeak();
    s.Packed = PackSmallest(codec, p.Input.Data, dst);
    s.PeakHeap = HeapPeak() - before;
    SmallestInputs().push_back(s);
  }
}

// The same loop as EncodeIndexed, but through the public Codec and with an output buffer of
// PackBound bytes for this input instead of the fixed stream limit.
void EncodeSmallest(benchmark::State& state, const Prepared* p) {
  Codec codec;
  Bytes dst(PackBound(p->Input.Data.size()));
  for (auto _ : state) benchmark::DoNotOptimize(PackSmallest(codec, p->Input.Data, dst));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p->Input.Data.size()));
}

// The 4 KiB pieces and the whole 64 KiB of a kind, packed in the smallest
// mode in turn within one benchmark, each pass timed on its own; the fastest
// pass of each size counts. Passes a millisecond apart see the same machine,
// where separate benchmarks seconds apart see different neighbours.
void EncodeSmallestFlatness(benchmark::State& state, Bytes forPieces, Bytes full) {
  // One codec and one buffer serve both kinds of pass, so the two figures do not differ by setup.
  // PackBound of the largest size is room for the small pieces too.
  Codec codec;
  Bytes dst(PackBound(kFullSize));
  const std::size_t small = 4096;
  const std::vector<Bytes> pieces = ScalingInputs(forPieces, small);
  using TClock = std::chrono::steady_clock;
  // Index 0 is for the pieces, index 1 for the whole input. Starting at infinity lets the first
  // pass of each set its value.
  double fastest[2] = {INFINITY, INFINITY};
  bool piecesFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      // The order alternates: the first iteration runs pieces then whole, the second whole then
      // pieces. Neither kind therefore always profits from, or suffers by, running right after the
      // other.
      const bool ofPieces = (pass == 0) == piecesFirst;
      const TClock::time_point start = TClock::now();
      if (ofPieces) {
        for (const Bytes& piece : pieces) benchmark::DoNotOptimize(PackSmallest(codec, piece, dst));
      } else {
        benchmark::DoNotOptimize(PackSmallest(codec, full, dst));
      }
      const double ns = std::chrono::duration<double, std::nano>(TClock::now() - start).count();
      // The two passes differ slightly in size, 16 * 4096 = 65536 bytes against 65535, so each
      // time is divided by its own byte count before they are compared.
      const double bytes = static_cast<double>(ofPieces ? pieces.size() * small : kFullSize);
      double& best = fastest[ofPieces ? 0 : 1];
      best = std::min(best, ns / bytes);
    }
    piecesFirst = !piecesFirst;
  }
  // PrintSmallestTable looks these counters up by name under smallest-flatness/<kind>/, so
  // renaming one here means changing it there as well.
  state.counters["small_ns_per_byte"] = fastest[0];
  state.counters["whole_ns_per_byte"] = fastest[1];
}

// ---------------------------------------------------------------------------
// Real inputs.

// The input sizes; the largest is 65000 bytes rather than 65535, as in the
// corpus, since the streams of random bytes and of a PNG's compressed data
// must still fit the format.
const std::size_t kRealSizes[] = {1024, 4096, 16384, 65000};

// One kind of real data at one input size. Pieces, Packed and Deflated run in parallel: index i is
// the same piece in each of them, and in Lz4 when that is built in.
struct RealSet {
  std::string Kind;
  std::size_t Size = 0;
  std::vector<Bytes> Pieces;
  std::vector<Bytes> Packed;    // greedy, one per piece; empty when refused
  std::vector<Bytes> Deflated;  // libdeflate -9, one per piece
  std::vector<Bytes> Lz4;       // lz4 default, one per piece (when built with lz4)
  std::size_t InputBytes = 0;
  // Adds up just the accepted streams, a refused one counting as 0 bytes, so it is a fair total
  // only while Refused is 0. PrintRealTable prints the number of refusals in its place otherwise.
  std::size_t PackedBytes = 0;
  std::size_t ZlibBytes = 0;
  std::size_t Refused = 0;
};

// Kept after the setup because PrintRealTable lists each input's name and source at the end of the
// run.
std::vector<SystemInput>& RealInputs() {
  static std::vector<SystemInput> inputs;
  return inputs;
}

// As with Inputs(), the registered benchmarks keep addresses of these elements, so the list has to
// be complete before RegisterReal runs.
std::vector<RealSet>& RealSets() {
  static std::vector<RealSet> sets;
  return sets;
}

// Builds the name for registering a benchmark and for finding its result later, for example
// real/encode/text/4096. Going through one function keeps the two from drifting apart.
std::string RealName(const char* what, const RealSet& s) {
  return std::string("real/") + what + "/" + s.Kind + "/" + std::to_string(s.Size);
}

// Cuts each input at each size and stores the compressed forms that the decoding benchmarks need,
// together with the totals for the table. None of this is timed.
void PrepareReal() {
  RealInputs() = SystemInputs();
  libdeflate_compressor* c = libdeflate_alloc_compressor(9);
  Codec codec;
  for (const SystemInput& in : RealInputs()) {
    for (std::size_t n : kRealSizes) {
      RealSet s;
      s.Kind = in.Name;
      s.Size = n;
      // The largest size gives one piece, the others as many whole pieces as fit. From 65536 bytes
      // that makes 64 pieces of 1024, 16 of 4096 and 4 of 16384; a remainder shorter than a piece
      // is dropped. The single large piece needs an input of at least 65000 bytes.
      const std::size_t count = n == kRealSizes[std::size(kRealSizes) - 1] ? 1 : in.Data.size() / n;
      for (std::size_t i = 0; i < count; ++i) {
        const auto from = in.Data.begin() + static_cast<std::ptrdiff_t>(i * n);
        s.Pieces.emplace_back(from, from + static_cast<std::ptrdiff_t>(n));
        const Bytes& piece = s.Pieces.back();
        Bytes packed(PackBound(n));
        const Result r = codec.Pack(piece.data(), n, packed.data(), packed.size());
        // A refused piece still gets an entry, an empty one, so that the index of the later pieces
        // stays right.
        packed.resize(r.ok() ? r.written : 0);
        if (!r.ok()) ++s.Refused;
        s.PackedBytes += packed.size();
        s.Packed.push_back(std::move(packed));
        Bytes deflated(libdeflate_deflate_compress_bound(c, n));
        // The buffer starts at the bound and is then cut to the length the compressor returns.
        deflated.resize(
            libdeflate_deflate_compress(c, piece.data(), n, deflated.data(), deflated.size()));
        s.Deflated.push_back(std::move(deflated));
#ifdef VOKT_BENCH_LZ4
        Bytes lz4(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(n))));
        lz4.resize(static_cast<std::size_t>(LZ4_compress_default(
            reinterpret_cast<const char*>(piece.data()), reinterpret_cast<char*>(lz4.data()),
            static_cast<int>(n), static_cast<int>(lz4.size()))));
        s.Lz4.push_back(std::move(lz4));
#endif
        // Only the size of zlib's stream is kept, as no benchmark of the real inputs inflates it.
        s.ZlibBytes += Deflate9(piece).size();
        s.InputBytes += n;
      }
      RealSets().push_back(std::move(s));
    }
  }
  libdeflate_free_compressor(c);
}

// An iteration packs the whole set, one piece after another. The other real benchmarks do the same
// over the same set, so their times can be divided by each other directly, without scaling by
// size.
void RealEncode(benchmark::State& state, const RealSet* s) {
  Codec codec;
  Bytes dst(PackBound(s->Size));
  for (auto _ : state) {
    for (const Bytes& piece : s->Pieces) {
      benchmark::DoNotOptimize(codec.Pack(piece.data(), piece.size(), dst.data(), dst.size()));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}

void RealZlib9(benchmark::State& state, const RealSet* s) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Every piece of a set has exactly Size bytes, so one bound and one buffer do for all of them.
  Bytes out(deflateBound(&z, static_cast<uLong>(s->Size)));
  for (auto _ : state) {
    for (const Bytes& piece : s->Pieces) {
      deflateReset(&z);
      z.next_in = const_cast<Bytef*>(piece.data());
      z.avail_in = static_cast<uInt>(piece.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
    }
  }
  deflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}

// libdeflate at `level` (9: its best, 6: its default) over the same pieces.
void RealLibdeflate(benchmark::State& state, const RealSet* s, int level) {
  // The compressor is allocated once per benchmark and used for all pieces. Its level is fixed at
  // allocation, which is why levels 9 and 6 are registered as separate benchmarks.
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, s->Size));
  for (auto _ : state) {
    for (const Bytes& piece : s->Pieces) {
      benchmark::DoNotOptimize(
          libdeflate_deflate_compress(c, piece.data(), piece.size(), out.data(), out.size()));
    }
  }
  libdeflate_free_compressor(c);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}

// Needs a set without refusals, which RegisterReal sees to: a refused piece has an empty stream
// that could not be decoded back to its input.
void RealDecode(benchmark::State& state, const RealSet* s) {
  Codec codec;
  Bytes dst(TCompressor::kMinDecodeBuffer);
  bool same = true;
  for (auto _ : state) {
    for (const Bytes& packed : s->Packed) {
      benchmark::DoNotOptimize(codec.Unpack(packed.data(), packed.size(), dst.data(), dst.size()));
      benchmark::ClobberMemory();
    }
  }
  // Each piece overwrites the same buffer during the timed loop, leaving just the last one to look
  // at. This extra pass outside the timing decodes every stream again and compares it with its own
  // piece.
  for (std::size_t i = 0; i < s->Packed.size(); ++i) {
    const Result r = codec.Unpack(s->Packed[i].data(), s->Packed[i].size(), dst.data(), dst.size());
    same = same && r.ok() && std::equal(s->Pieces[i].begin(), s->Pieces[i].end(), dst.begin());
  }
  if (!same) state.SkipWithError("decoding does not give the input back");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}

void RealLibdeflateDecode(benchmark::State& state, const RealSet* s) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Bytes dst(s->Size);
  for (auto _ : state) {
    for (const Bytes& deflated : s->Deflated) {
      // With a null pointer for the actual size, libdeflate treats it as an error unless the
      // output fills the buffer exactly. That fits here, since each piece decodes to Size bytes.
      benchmark::DoNotOptimize(libdeflate_deflate_decompress(d, deflated.data(), deflated.size(),
                                                             dst.data(), dst.size(), nullptr));
      benchmark::ClobberMemory();
    }
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}

// Differs from RealEncode in the pack mode alone, so the two times show what the smaller streams
// cost.
void RealSmallest(benchmark::State& state, const RealSet* s) {
  Codec codec;
  Bytes dst(PackBound(s->Size));
  for (auto _ : state) {
    for (const Bytes& piece : s->Pieces) {
      benchmark::DoNotOptimize(
          codec.Pack(piece.data(), piece.size(), dst.data(), dst.size(), PackMode::Smallest));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}

#ifdef VOKT_BENCH_LZ4
void RealLz4Decode(benchmark::State& state, const RealSet* s) {
  Bytes dst(s->Size);
  for (auto _ : state) {
    for (const Bytes& packed : s->Lz4) {
      benchmark::DoNotOptimize(LZ4_decompress_safe(
          reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(dst.data()),
          static_cast<int>(packed.size()), static_cast<int>(dst.size())));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s->InputBytes));
}
#endif

// Registers each measurement under the name the report functions will ask for. The set's address
// is passed on, not a copy, and is used when the benchmark runs later.
void RegisterReal() {
  for (const RealSet& s : RealSets()) {
    benchmark::RegisterBenchmark(RealName("encode", s).c_str(), RealEncode, &s)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(RealName("zlib9", s).c_str(), RealZlib9, &s)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(RealName("libdeflate9", s).c_str(), RealLibdeflate, &s, 9)
        ->Unit(benchmark::kMicrosecond);
    // A set with a refusal gets no decode benchmark, so its decoding columns have no time to show.
    if (s.Refused == 0) {
      benchmark::RegisterBenchmark(RealName("decode", s).c_str(), RealDecode, &s)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(RealName("libdeflate-decode", s).c_str(), RealLibdeflateDecode, &s)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(RealName("smallest", s).c_str(), RealSmallest, &s)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(RealName("libdeflate6", s).c_str(), RealLibdeflate, &s, 6)
        ->Unit(benchmark::kMicrosecond);
#ifdef VOKT_BENCH_LZ4
    benchmark::RegisterBenchmark(RealName("lz4-decode", s).c_str(), RealLz4Decode, &s)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
}

// ---------------------------------------------------------------------------
// Collecting results for the table.

using vokt::bench::Counters;
using vokt::bench::Seconds;

// Looks up the time the reporter collected for a benchmark, in seconds per iteration; the tables
// scale it to microseconds or nanoseconds themselves.
double Find(const std::string& name) { return vokt::bench::Find(Seconds(), name); }
double FindCounter(const std::string& name) { return vokt::bench::Find(Counters(), name); }

// The geometric mean suits ratios: 2 and 0.5 average to 1, so twice as fast and half as fast
// cancel out. Values that are not finite or not above 0 are left out, so {2, 8, NaN} gives exp((ln
// 2 + ln 8) / 2) = 4. With nothing left the result is NaN.
double GeoMean(const std::vector<double>& v) {
  double sum = 0;
  std::size_t n = 0;
  for (double x : v) {
    if (std::isfinite(x) && x > 0) {
      sum += std::log(x);
      ++n;
    }
  }
  return n == 0 ? std::nan("") : std::exp(sum / static_cast<double>(n));
}

// The format has to take exactly one double and may carry a unit, as in "%.0f×". A value that is
// not finite becomes a dash, so a run limited by a filter still prints whole tables.
std::string Num(double x, const char* format) {
  if (!std::isfinite(x)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

// Seconds per iteration become nanoseconds per byte over the whole set. For n = 4096 there are 16
// pieces, so an iteration of 0.002 s gives 0.002 * 1e9 / 65536, about 30.5 ns.
double ScalingNsPerByte(const ScalingKind& k, std::size_t n) {
  return Find("scaling/" + std::string(k.Name) + "/" + std::to_string(n)) * 1e9 /
         static_cast<double>(n * ScalingPieces(n));
}

// Prints the corpus table, the targets measured on it and the times by input size. It reads what
// the reporter has gathered, so it has to come after the benchmarks have run.
void PrintTable() {
  std::printf(
      "\n| input | bytes | packed | zlib-9 | encode µs | exhaustive ms | speed-up | "
      "encode MB/s | zlib-9 MB/s | encode/zlib | decode MB/s | inflate MB/s | "
      "decode/inflate | heap KiB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> speedUps, encodeVsZlib, decodeVsInflate, encodeTimes;
  std::size_t peakHeap = 0;
  for (const Prepared& p : Inputs()) {
    const std::string& name = p.Input.Name;
    const double mb = static_cast<double>(p.Input.Data.size()) / 1e6;
    const double enc = Find("encode/indexed/" + name);
    const double exh = Find("encode/exhaustive/" + name);
    // A refused input has no stream to decode; the NaN spreads into the ratios below and shows as
    // dashes.
    const double dec = p.Packed.empty() ? std::nan("") : Find("decode/" + name);
    const double zc = Find("zlib9/deflate/" + name);
    const double zd = Find("zlib/inflate/" + name);
    // Each ratio is the other's time over ours, so above 1 means ours is faster: 40 ms against
    // 0.02 ms gives 2000. The bytes are the same on both sides and cancel out.
    speedUps.push_back(exh / enc);
    encodeVsZlib.push_back(zc / enc);
    decodeVsInflate.push_back(zd / dec);
    // An entry is pushed for every input, measured or not, which keeps the four lists in step with
    // Inputs(). The loop further down depends on that when it reads them by one index.
    encodeTimes.push_back(enc);
    peakHeap = std::max(peakHeap, p.PeakHeap);
    std::printf("| %s | %zu | %s | %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %zu |\n",
                name.c_str(), p.Input.Data.size(),
                p.Packed.empty() ? "refused" : std::to_string(p.Packed.size()).c_str(),
                p.Deflated.size(), Num(enc * 1e6, "%.0f").c_str(), Num(exh * 1e3, "%.0f").c_str(),
                Num(exh / enc, "%.0f×").c_str(), Num(mb / enc, "%.1f").c_str(),
                Num(mb / zc, "%.1f").c_str(), Num(zc / enc, "%.2f").c_str(),
                Num(mb / dec, "%.0f").c_str(), Num(mb / zd, "%.0f").c_str(),
                Num(zd / dec, "%.2f").c_str(), p.PeakHeap / 1024);
  }
  // The encoder's geometric means and the median are taken over the kinds of
  // input met in practice and the hard ones (not those made against the
  // hash), as the corpus was before those came; the slowest input is looked
  // for in the whole corpus, and set against both the median of the former
  // and that of the whole corpus.
  std::vector<double> ofKinds, ofAll;
  std::vector<double> encodeVsZlibOfKinds, speedUpsOfKinds;
  double slowest = std::nan("");
  std::string slowestName = "-";
  for (std::size_t i = 0; i < encodeTimes.size(); ++i) {
    const double t = encodeTimes[i];
    // Inputs without a time are left out before the medians are taken, as sorting a list with NaN
    // in it has no defined result.
    if (!std::isfinite(t)) continue;
    ofAll.push_back(t);
    if (!Inputs()[i].Input.AgainstHash) {
      ofKinds.push_back(t);
      encodeVsZlibOfKinds.push_back(encodeVsZlib[i]);
      speedUpsOfKinds.push_back(speedUps[i]);
    }
    // Any comparison with NaN is false, so the negated form accepts the first time while slowest
    // is still NaN. Afterwards it accepts just a larger one: from 5, a 3 or another 5 changes
    // nothing and a 7 replaces it.
    if (!(t <= slowest)) {
      slowest = t;
      slowestName = Inputs()[i].Input.Name;
    }
  }
  const auto median = [](std::vector<double> v) {  // of both middle ones for an even count
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t half = v.size() / 2;
    // The list is a copy, so sorting it leaves the caller's order alone. {1, 2, 3, 10} gives (2 +
    // 3) / 2 = 2.5, and {1, 2, 10} gives 2.
    return v.size() % 2 == 1 ? v[half] : (v[half - 1] + v[half]) / 2;
  };
  const double medianOfKinds = median(ofKinds);
  const double medianOfAll = median(ofAll);

  std::printf("\n| target | measured | met |\n|---|---:|---|\n");
  // The verdict counts only for a finite value. Without one the row says "not run", so a filtered
  // run does not look like a missed target.
  const auto row = [](const std::string& what, double value, const char* format, bool met) {
    std::printf("| %s | %s | %s |\n", what.c_str(), Num(value, format).c_str(),
                std::isfinite(value) ? (met ? "yes" : "no") : "not run");
  };
  // These two means use the lists narrowed to inputs not made against the hash; the decoding mean
  // below covers all inputs that have a decode time.
  const double su = GeoMean(speedUpsOfKinds);
  const double ez = GeoMean(encodeVsZlibOfKinds);
  const double di = GeoMean(decodeVsInflate);
  const std::string kinds = std::to_string(ofKinds.size()) + " inputs not made against the hash";
  row("indexed vs exhaustive encode, geometric mean over the " + kinds + " ≥ 1000×", su, "%.0f×",
      su >= 1000);
  row("encode throughput / zlib-9, geometric mean over the " + kinds + " ≥ 5", ez, "%.2f", ez >= 5);
  row("slowest encode (" + slowestName + ") / median encode of the " + kinds + " ≤ 3",
      slowest / medianOfKinds, "%.2f", slowest / medianOfKinds <= 3);
  row("slowest encode (" + slowestName + ") / median encode of all " +
          std::to_string(ofAll.size()) + " inputs ≤ 3",
      slowest / medianOfAll, "%.2f", slowest / medianOfAll <= 3);
  row("decode throughput / inflate, geometric mean ≥ 1", di, "%.2f", di >= 1);
  // Every kind, not only on average; beside the slowest, the same ratio for
  // the token copies alone (CopiesAlone), which no decoder can beat.
  double worst = INFINITY;
  std::string worstName;
  for (const Prepared& p : Inputs()) {
    // The ratio is inflate's time over ours, so the lowest one marks the input where our decoder
    // does worst. Refused inputs have no decode time and drop out at the finiteness test.
    const double ratio = Find("zlib/inflate/" + p.Input.Name) / Find("decode/" + p.Input.Name);
    if (std::isfinite(ratio) && ratio < worst) {
      worst = ratio;
      worstName = p.Input.Name;
    }
  }
  const std::string every = "decode throughput / inflate, slowest kind (" + worstName + ") ≥ 1";
  // If no input was measured, worst is still infinity. That would pass the comparison, but it is
  // not finite, so the row reads "not run".
  row(every.c_str(), worst, "%.2f", worst >= 1);
  const std::string floor = "the same for its token copies alone (" + worstName + ")";
  // Taken on the same input as the row above, so the two can be read together: the gap between
  // them is the time spent on things other than copying.
  const double copies = Find("zlib/inflate/" + worstName) / Find("copies/" + worstName);
  row(floor.c_str(), copies, "%.2f", copies >= 1);
  // The limit is 4 * 1048576 = 4194304 bytes, compared in bytes although the row shows KiB. The
  // shift binds tighter than the comparison, so no parentheses are needed.
  row("heap of one Compress call, largest (KiB), a few MiB at most",
      static_cast<double>(peakHeap) / 1024, "%.0f", peakHeap <= 4u << 20);
  // These means take in the inputs made against the hash as well, which the targets above leave
  // out.
  std::printf(
      "\nFor comparison, over all %zu inputs: encode throughput / zlib-9 %s, indexed vs exhaustive "
      "%s\n",
      ofAll.size(), Num(GeoMean(encodeVsZlib), "%.2f").c_str(),
      Num(GeoMean(speedUps), "%.0f×").c_str());

  std::printf(
      "\nEncode time per byte (ns) by input size (the same 64 KiB of each kind, cut into inputs of "
      "that size):\n\n| input |");
  for (std::size_t n : kScalingSizes) std::printf(" %zu |", n);
  std::printf(" 64K / 4K |\n|---|");
  // The loop runs once more than there are sizes, to rule the extra 64K / 4K column: 5 sizes give
  // 6 cells.
  for (std::size_t i = 0; i <= std::size(kScalingSizes); ++i) std::printf("---:|");
  std::printf("\n");
  for (const ScalingKind& k : kScaling) {
    std::printf("| %s |", k.Name);
    double first = std::nan("");
    double last = std::nan("");
    for (std::size_t n : kScalingSizes) {
      const double ns = ScalingNsPerByte(k, n);
      // The first size is remembered for the ratio, and last ends up as the time at the largest. A
      // ratio near 1 means that time grows in step with the input's length; 2 means a byte costs
      // twice as much in the large input.
      if (n == kScalingSizes[0]) first = ns;
      last = ns;
      std::printf(" %s |", Num(ns, "%.1f").c_str());
    }
    std::printf(" %s |\n", Num(last / first, "%.2f").c_str());
  }
}

// Sets the smallest mode beside greedy for the same inputs. It uses the greedy and zlib times of
// the first table, so those benchmarks have to be part of the run for the comparing columns to
// fill.
void PrintSmallestTable() {
  std::printf(
      "\nSmallest mode (Pack with PackMode::Smallest) beside greedy and zlib -9:\n\n"
      "| input | bytes | greedy | smallest | saved | zlib-9 | smallest µs | greedy µs | "
      "smallest MB/s | zlib-9 MB/s | smallest/zlib | heap KiB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> vsZlib, times;
  std::size_t peakHeap = 0;
  // Counts inputs where the smallest mode does worse than greedy. A refusal counts when greedy has
  // a stream that fits, while an input that greedy refused is never counted, whatever the smallest
  // mode did.
  std::size_t larger = 0;
  for (std::size_t i = 0; i < Inputs().size(); ++i) {
    const Prepared& p = Inputs()[i];
    const SmallestPrepared& s = SmallestInputs()[i];
    const std::string& name = p.Input.Name;
    const double mb = static_cast<double>(p.Input.Data.size()) / 1e6;
    const double enc = Find("encode/smallest/" + name);
    const double greedyEnc = Find("encode/indexed/" + name);
    const double zc = Find("zlib9/deflate/" + name);
    vsZlib.push_back(zc / enc);
    times.push_back(enc);
    peakHeap = std::max(peakHeap, s.PeakHeap);
    // A refused greedy stream is longer than any that fits.
    if (s.Packed == 0 ? !p.Packed.empty() : (!p.Packed.empty() && s.Packed > p.Packed.size()))
      ++larger;
    // The share of greedy's stream that the smallest mode saves: 1900 bytes against 2000 gives 100
    // * (1 - 0.95) = 5 %. If either was refused there is no percentage, and the cell shows a dash.
    const double saved =
        p.Packed.empty() || s.Packed == 0
            ? std::nan("")
            : 100.0 * (1.0 - static_cast<double>(s.Packed) / static_cast<double>(p.Packed.size()));
    std::printf("| %s | %zu | %s | %s | %s | %zu | %s | %s | %s | %s | %s | %zu |\n", name.c_str(),
                p.Input.Data.size(),
                p.Packed.empty() ? "refused" : std::to_string(p.Packed.size()).c_str(),
                s.Packed == 0 ? "refused" : std::to_string(s.Packed).c_str(),
                Num(saved, "%.2f %%").c_str(), p.Deflated.size(), Num(enc * 1e6, "%.0f").c_str(),
                Num(greedyEnc * 1e6, "%.0f").c_str(), Num(mb / enc, "%.1f").c_str(),
                Num(mb / zc, "%.1f").c_str(), Num(zc / enc, "%.2f").c_str(), s.PeakHeap / 1024);
  }
  std::vector<double> sorted;
  for (double t : times) {
    // NaN has no place in an ordering, so the times not measured are dropped before the sort,
    // which otherwise would be undefined.
    if (std::isfinite(t)) sorted.push_back(t);
  }
  std::sort(sorted.begin(), sorted.end());
  // For an even count this is the upper of the two middle times: {1, 2, 3, 10} gives 3.
  const double median = sorted.empty() ? std::nan("") : sorted[sorted.size() / 2];
  const double slowest = sorted.empty() ? std::nan("") : sorted.back();
  double steepest = std::nan("");
  for (const ScalingKind& k : kScaling) {
    // Time per byte of the whole input over that of the 4 KiB pieces, both from the alternating
    // passes of EncodeSmallestFlatness. 1 means a byte costs the same at both sizes.
    const double grow =
        FindCounter("smallest-flatness/" + std::string(k.Name) + "/whole_ns_per_byte") /
        FindCounter("smallest-flatness/" + std::string(k.Name) + "/small_ns_per_byte");
    // Keeps the largest ratio; the negated comparison lets the first finite one replace the
    // starting NaN.
    if (std::isfinite(grow) && !(grow <= steepest)) steepest = grow;
  }

  std::printf("\n| smallest-mode target | measured | met |\n|---|---:|---|\n");
  const auto row = [](const char* what, double value, const char* format, bool met) {
    std::printf("| %s | %s | %s |\n", what, Num(value, format).c_str(),
                std::isfinite(value) ? (met ? "yes" : "NO") : "not run");
  };
  const double ez = GeoMean(vsZlib);
  // The count is always finite, so this row gives a verdict even when no benchmark was run: the
  // sizes come from the setup.
  row("inputs whose smallest stream is longer than greedy's, none", static_cast<double>(larger),
      "%.0f", larger == 0);
  row("encode throughput / zlib-9, geometric mean ≥ 1", ez, "%.2f", ez >= 1);
  row("slowest encode / median encode ≤ 3", slowest / median, "%.2f", slowest / median <= 3);
  row("heap of one Pack call, largest (KiB), a few MiB at most",
      static_cast<double>(peakHeap) / 1024, "%.0f", peakHeap <= 4u << 20);
  // For n log n work the time per byte grows with log n, so the limit is ln 65535 / ln 4096, about
  // 16 / 12 = 1.33. The base of the logarithm cancels out.
  row("time per byte, 64 KiB / 4 KiB inputs (paired passes), steepest kind ≤ 1.33 (n log n)",
      steepest, "%.2f", steepest <= std::log(65535.0) / std::log(4096.0));
}

// Prints where the real inputs came from, their sizes and speeds, and then the targets for greedy
// encoding and decoding. A set appears even if none of its benchmarks was run.
void PrintRealTable() {
  std::printf("\nReal inputs, read from this system:\n\n");
  for (const SystemInput& in : RealInputs()) {
    std::printf("- %s: %s\n", in.Name.c_str(), in.Source.c_str());
  }
  std::printf(
      "\nEach size: the 64 KiB of a kind cut into inputs of that size (one of 65000 bytes for "
      "the largest), packed one after the other with one reused Codec.\n\n"
      "| input | size | packed | zlib-9 | encode MB/s | zlib-9 MB/s | encode/zlib | "
      "libdeflate-9 MB/s | decode MB/s | libdeflate MB/s | decode/libdeflate |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  // Ratios are gathered under two keys because the targets ask different questions: encoding is
  // averaged over the kinds at each size, decoding is judged within a kind at its worst size.
  std::map<std::size_t, std::vector<double>> encodeVsZlib;                                // by size
  std::map<std::string, std::vector<std::pair<double, std::size_t>>> decodeVsLibdeflate;  // by kind
  for (const RealSet& s : RealSets()) {
    const double mb = static_cast<double>(s.InputBytes) / 1e6;
    const double enc = Find(RealName("encode", s));
    const double zc = Find(RealName("zlib9", s));
    const double lc = Find(RealName("libdeflate9", s));
    const double dec = Find(RealName("decode", s));
    const double ld = Find(RealName("libdeflate-decode", s));
    // A ratio without a measurement goes in as NaN; GeoMean passes over it later.
    encodeVsZlib[s.Size].push_back(zc / enc);
    decodeVsLibdeflate[s.Kind].push_back({ld / dec, s.Size});
    const std::string packed =
        s.Refused != 0 ? std::to_string(s.Refused) + " refused" : std::to_string(s.PackedBytes);
    std::printf("| %s | %zu | %s | %zu | %s | %s | %s | %s | %s | %s | %s |\n", s.Kind.c_str(),
                s.Size, packed.c_str(), s.ZlibBytes, Num(mb / enc, "%.1f").c_str(),
                Num(mb / zc, "%.1f").c_str(), Num(zc / enc, "%.2f").c_str(),
                Num(mb / lc, "%.1f").c_str(), Num(mb / dec, "%.0f").c_str(),
                Num(mb / ld, "%.0f").c_str(), Num(ld / dec, "%.2f").c_str());
  }
  std::printf("\n| real-input target | measured | met |\n|---|---:|---|\n");
  const auto row = [](const std::string& what, double value, bool met) {
    std::printf("| %s | %s | %s |\n", what.c_str(), Num(value, "%.2f").c_str(),
                std::isfinite(value) ? (met ? "yes" : "NO") : "not run");
  };
  // Paired with the sizes by index: 1.0 at 1024 and 4096 bytes, 1.2 at 16384 and 1.5 at 65000. A
  // size added to one list needs its entry in the other.
  const double kEncodeTargets[] = {1.0, 1.0, 1.2, 1.5};  // by kRealSizes
  for (std::size_t i = 0; i < std::size(kRealSizes); ++i) {
    // Asking the map for a size it lacks creates an empty list, whose mean is NaN, and the row
    // then reads "not run".
    const double g = GeoMean(encodeVsZlib[kRealSizes[i]]);
    row("greedy encode / zlib-9 at " + std::to_string(kRealSizes[i]) +
            " bytes, geometric mean over the kinds ≥ " + Num(kEncodeTargets[i], "%.1f"),
        g, g >= kEncodeTargets[i]);
  }
  // Decoding at every size, not only on average: the slowest size counts.
  for (const char* kind : {"text", "code"}) {
    double slowest = std::nan("");
    std::size_t at = 0;
    // Each ratio is libdeflate's time over ours, so the slowest size is the one with the lowest
    // ratio. The test is the mirror image of the search for a maximum, again written so that the
    // first finite value replaces NaN. If there is none, the size printed is 0.
    for (const auto& [ratio, size] : decodeVsLibdeflate[kind]) {
      if (std::isfinite(ratio) && !(ratio >= slowest)) {
        slowest = ratio;
        at = size;
      }
    }
    row(std::string("decode / libdeflate on ") + kind + ", slowest size (" + std::to_string(at) +
            " bytes) ≥ 1",
        slowest, slowest >= 1);
  }
}

// Speed ratios against each yardstick (higher = ours faster), by kind and
// size, and the targets on them: means over the kinds at each size, and the
// slowest kind and size.
void PrintRealRatios() {
  // A column of the table. Ours and Theirs are the middle parts of benchmark names as RealName
  // expects them, so they have to match the strings used in RegisterReal.
  struct Ratio {
    const char* Name;
    const char* Ours;
    const char* Theirs;
  };
  // The targets at the end of this function pick these by position, 0 for libdeflate decoding up
  // to 4 for the smallest mode. A new ratio belongs at the end, or those numbers have to change
  // too.
  const Ratio ratios[] = {
      {"decode / libdeflate", "decode", "libdeflate-decode"},
      {"decode / lz4", "decode", "lz4-decode"},
      {"greedy encode / libdeflate-6", "encode", "libdeflate6"},
      {"greedy encode / zlib-9", "encode", "zlib9"},
      {"smallest encode / zlib-9", "smallest", "zlib9"},
  };
  std::printf(
      "\nSpeed against each yardstick (its time / ours), by kind and size:\n\n| kind | size |");
  for (const Ratio& r : ratios) std::printf(" %s |", r.Name);
  std::printf("\n|---|---:|");
  for (std::size_t i = 0; i < std::size(ratios); ++i) std::printf("---:|");
  std::printf("\n");
  // By ratio: the values at each size, and the slowest with where it is.
  std::vector<std::map<std::size_t, std::vector<double>>> bySize(std::size(ratios));
  // Each ratio starts at NaN with an empty place, so a ratio never measured prints a dash and an
  // empty pair of brackets.
  std::vector<std::pair<double, std::string>> slowest(std::size(ratios), {std::nan(""), ""});
  for (const RealSet& s : RealSets()) {
    std::printf("| %s | %zu |", s.Kind.c_str(), s.Size);
    for (std::size_t i = 0; i < std::size(ratios); ++i) {
      // Theirs over ours, so 1.5 means ours takes two thirds of the time. In a build without lz4
      // its benchmark does not exist and that column has nothing to show.
      const double v = Find(RealName(ratios[i].Theirs, s)) / Find(RealName(ratios[i].Ours, s));
      std::printf(" %s |", Num(v, "%.2f").c_str());
      // The cell is already printed; the value is kept from the means and from the search for the
      // slowest.
      if (!std::isfinite(v)) continue;
      bySize[i][s.Size].push_back(v);
      if (!(v >= slowest[i].first)) slowest[i] = {v, s.Kind + " " + std::to_string(s.Size)};
    }
    std::printf("\n");
  }
  std::printf("\n| ratio | geometric mean at");
  for (std::size_t n : kRealSizes) std::printf(" %zu |", n);
  std::printf(" slowest |\n|---|");
  // One cell for each size and one more for the slowest column, 4 + 1 = 5 here.
  for (std::size_t i = 0; i <= std::size(kRealSizes); ++i) std::printf("---:|");
  std::printf("\n");
  for (std::size_t i = 0; i < std::size(ratios); ++i) {
    std::printf("| %s |", ratios[i].Name);
    for (std::size_t n : kRealSizes)
      std::printf(" %s |", Num(GeoMean(bySize[i][n]), "%.2f").c_str());
    std::printf(" %s (%s) |\n", Num(slowest[i].first, "%.2f").c_str(), slowest[i].second.c_str());
  }

  std::printf("\n| speed target | measured | met |\n|---|---:|---|\n");
  // Unlike the rows of the other tables, this one takes the limit itself, so the number in the
  // text and the one compared are the same.
  const auto row = [](const std::string& what, double value, double floor) {
    std::printf("| %s ≥ %s | %s | %s |\n", what.c_str(), Num(floor, "%.2f").c_str(),
                Num(value, "%.2f").c_str(),
                std::isfinite(value) ? (value >= floor ? "yes" : "NO") : "not run");
  };
  // The lowest of the means by size, so a good size cannot hide a bad one: means of 1.5, 1.3, 1.25
  // and 1.4 give 1.25. Sizes without a mean are passed over, and NaN comes back if none has one.
  const auto leastMean = [&](std::size_t i) {
    double least = std::nan("");
    for (std::size_t n : kRealSizes) {
      const double g = GeoMean(bySize[i][n]);
      if (std::isfinite(g) && !(g >= least)) least = g;
    }
    return least;
  };
  // The indexes here and below refer to the order of the ratios array.
  row("decode / libdeflate, geometric mean over the kinds, least of the sizes", leastMean(0), 1.2);
  row("decode / libdeflate, slowest kind and size (" + slowest[0].second + ")", slowest[0].first,
      1);
  row("decode / lz4, slowest kind and size (" + slowest[1].second + ")", slowest[1].first, 0.4);
  row("greedy encode / libdeflate-6, geometric mean over the kinds, least of the sizes",
      leastMean(2), 1);
  row("greedy encode / zlib-9, slowest kind and size (" + slowest[3].second + ")", slowest[3].first,
      1);
  row("smallest encode / zlib-9, geometric mean over the kinds, least of the sizes", leastMean(4),
      0.5);
}

// --write-corpus=DIR writes each corpus input to DIR/<name>.bin (making DIR
// if need be) and stops, for timing whole runs of the program on the same bytes.
bool WriteCorpus(const char* dir) {
  // The overload with an error code reports a failure without throwing. A directory that exists
  // already is not an error.
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    // main reports through perror, which reads errno, so the reason is handed over there.
    errno = made.value();
    return false;
  }
  for (const CorpusInput& in : Corpus()) {
    const std::string path = std::string(dir) + "/" + in.Name + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A null file or a short write both count as failure; the result is kept until the file has
    // been closed.
    const bool ok =
        f != nullptr && std::fwrite(in.Data.data(), 1, in.Data.size(), f) == in.Data.size();
    // Output still buffered is written out by the close, so a full disk may show up here first.
    // The file is closed after a short write too, since ok is looked at afterwards.
    if (f != nullptr && std::fclose(f) != 0) return false;
    if (!ok) return false;
    // Each path is listed once its file is complete, so on a failure the output shows which ones
    // were finished.
    std::printf("%s\n", path.c_str());
  }
  return true;
}

}  // namespace
}  // namespace vokt::bench

// Prepares all data, registers the benchmarks, runs them and prints the tables, in that order:
// registration needs the finished records, and the tables need the collected times.
int main(int argc, char** argv) {
  using namespace vokt::bench;
  const std::string kWrite = "--write-corpus=";
  for (int i = 1; i < argc; ++i) {
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix. The option is dealt with before the setup and leaves without packing anything.
    if (std::string(argv[i]).rfind(kWrite, 0) != 0) continue;
    if (WriteCorpus(argv[i] + kWrite.size())) return 0;
    std::perror("codec_bench: cannot write the corpus");
    return 1;
  }
  // The smallest mode reads the greedy records, so it comes second. All three lists are filled
  // before the first registration, because the benchmarks keep pointers into them.
  Prepare();
  PrepareSmallest();
  PrepareReal();
  for (const Prepared& p : Inputs()) {
    const std::string& name = p.Input.Name;
    benchmark::RegisterBenchmark(("encode/indexed/" + name).c_str(), EncodeIndexed, &p)
        ->Unit(benchmark::kMicrosecond);
    // A single iteration is set by hand, as the exhaustive search is slow and the library would
    // otherwise choose the count itself. One is enough for comparing the streams.
    benchmark::RegisterBenchmark(("encode/exhaustive/" + name).c_str(), EncodeExhaustive, &p)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // Without a stream there is nothing to decode or to replay, so both decoding benchmarks are
    // left out for a refused input.
    if (!p.Packed.empty()) {
      benchmark::RegisterBenchmark(("decode/" + name).c_str(), Decode, &p)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("copies/" + name).c_str(), CopiesAlone, &p)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("encode/smallest/" + name).c_str(), EncodeSmallest, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("zlib9/deflate/" + name).c_str(), ZlibDeflate, &p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("zlib/inflate/" + name).c_str(), ZlibInflate, &p)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const ScalingKind& k : kScaling) {
    for (std::size_t n : kScalingSizes) {
      // The data is made at registration and stored with the benchmark, so making it is not timed.
      // The request is for n times the piece count: 65536 bytes for the small sizes, kFullSize for
      // the largest.
      benchmark::RegisterBenchmark(
          ("scaling/" + std::string(k.Name) + "/" + std::to_string(n)).c_str(), EncodeScaling,
          k.Make(n * ScalingPieces(n)), n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (const ScalingKind& k : kScaling) {
    // The pieces need 65536 bytes to give 16 of 4096, one byte more than a single input can hold,
    // so the two passes get separately made data.
    benchmark::RegisterBenchmark(("smallest-flatness/" + std::string(k.Name)).c_str(),
                                 EncodeSmallestFlatness, k.Make(65536), k.Make(kFullSize))
        ->Unit(benchmark::kMicrosecond);
  }
  RegisterReal();
  benchmark::Initialize(&argc, argv);
  // Initialize takes the library's own options out of the argument list; anything left over is
  // unknown and ends the program before a long run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vokt::bench::CollectingReporter reporter(/*by_function_name=*/true);
  // The reporter has to see the runs, since the tables below look their times and counters up by
  // benchmark name.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintTable();
  PrintSmallestTable();
  PrintRealTable();
  PrintRealRatios();
  return 0;
}
