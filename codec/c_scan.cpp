// vokt.h's scanner: the loop that judges an image piece by piece.
//
// Every program that scans (quorvane, the WebAssembly module and the page's
// worker, Python) feeds its bytes here in whatever pieces it reads them, so
// the rule that neighbouring pieces share kScanOverlap bytes, the size of a
// piece and the default smallest size are kept in this one place. The
// scanner holds the bytes not judged yet; once a full piece and the overlap
// after it are in, the piece is judged and only the overlap is kept, moved
// to the front of the buffer.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vokt.h"
#include "codec/scan_core.h"

namespace {
// Offsets judged at a time: small enough for a progress report every few
// tenths of a second, large enough that the shared bytes cost little.
constexpr std::size_t kScanPiece = std::size_t{4} << 20;

static_assert(VOKT_VALID == static_cast<int>(vokt::Confidence::Valid));
static_assert(VOKT_REPACKS_SMALLEST == static_cast<int>(vokt::Confidence::RepacksSmallest));
static_assert(VOKT_REPACKS_CLASSIC == static_cast<int>(vokt::Confidence::RepacksClassic));
static_assert(VOKT_LOW == static_cast<int>(vokt::ConfidenceLevel::Low));
static_assert(VOKT_HIGH == static_cast<int>(vokt::ConfidenceLevel::High));

vokt_found ToC(const vokt::FoundStream& s) {
  vokt_found f{};
  f.offset = s.offset;
  f.packed_size = s.packed_size;
  f.unpacked_size = s.unpacked_size;
  f.tokens = s.tokens;
  f.literal_size = s.literal_size;
  f.confidence = static_cast<int>(s.confidence);
  f.level = static_cast<int>(vokt::core::ConfidenceLevelOf(s));
  f.nested = s.nested ? 1 : 0;
  f.outer = s.outer;
  f.cut_short = s.cut_short ? 1 : 0;
  f.missing = s.missing;
  return f;
}
}  // namespace

struct vokt_scanner {
  vokt::ScanOptions options;
  std::vector<unsigned char> buffer;  // the bytes from offset `base` on not judged yet
  std::size_t have = 0;
  std::uint64_t base = 0;
  bool finished = false;
  bool failed = false;  // out of memory while judging: the scan cannot go on
  std::vector<vokt::FoundStream> candidates;
  // The candidates resolved, kept until more are found.
  std::vector<vokt::FoundStream> resolved;
  bool resolved_current = true;

  // Judges the buffer as one piece; when not `last` its final kScanOverlap
  // offsets stay for the next one.
  int Judge(bool last) {
    std::size_t judged = 0;
    const std::size_t before = candidates.size();
    const vokt::Status status =
        vokt::ScanPiece(buffer.data(), have, base, last, options, candidates, &judged);
    if (status != vokt::Status::Ok) return static_cast<int>(status);
    if (candidates.size() != before) resolved_current = false;
    // (An image of no bytes has no buffer: memmove may not take its null.)
    if (have != judged) std::memmove(buffer.data(), buffer.data() + judged, have - judged);
    have -= judged;
    base += judged;
    return VOKT_OK;
  }
};

extern "C" {

vokt_scanner* vokt_scanner_new(size_t min_size, unsigned threads) {
  auto* scanner = new (std::nothrow) vokt_scanner;
  if (scanner == nullptr) return nullptr;
  scanner->options.min_size = min_size == 0 ? VOKT_SCAN_MIN_SIZE : min_size;
  scanner->options.threads = threads;
  return scanner;
}

int vokt_scanner_feed(vokt_scanner* scanner, const unsigned char* src, size_t src_len) {
  if (scanner == nullptr || (src == nullptr && src_len != 0)) return VOKT_NULL_ARGUMENT;
  if (scanner->finished) return VOKT_SCAN_FINISHED;
  if (scanner->failed) return VOKT_OUT_OF_MEMORY;
  try {
    if (scanner->buffer.empty()) scanner->buffer.resize(kScanPiece + vokt::kScanOverlap);
  } catch (const std::bad_alloc&) {
    return VOKT_OUT_OF_MEMORY;
  }
  std::vector<unsigned char>& buffer = scanner->buffer;
  while (src_len != 0) {
    const std::size_t take = std::min(src_len, buffer.size() - scanner->have);
    std::memcpy(buffer.data() + scanner->have, src, take);
    scanner->have += take;
    if (scanner->have == buffer.size()) {
      const int status = scanner->Judge(false);
      if (status != VOKT_OK) {
        scanner->failed = true;
        return status;
      }
    }
    src += take;
    src_len -= take;
  }
  return VOKT_OK;
}

int vokt_scanner_finish(vokt_scanner* scanner) {
  if (scanner == nullptr) return VOKT_NULL_ARGUMENT;
  if (scanner->finished) return VOKT_OK;
  if (scanner->failed) return VOKT_OUT_OF_MEMORY;
  const int status = scanner->Judge(true);
  if (status == VOKT_OK)
    scanner->finished = true;
  else
    scanner->failed = true;
  return status;
}

uint64_t vokt_scanner_judged(const vokt_scanner* scanner) {
  return scanner == nullptr ? 0 : scanner->base;
}

size_t vokt_scanner_min_size(const vokt_scanner* scanner) {
  return scanner == nullptr ? 0 : scanner->options.min_size;
}

int vokt_scanner_streams(vokt_scanner* scanner, vokt_found* found, size_t cap, size_t* count) {
  if (count == nullptr) return VOKT_NULL_ARGUMENT;
  *count = 0;
  if (scanner == nullptr || (found == nullptr && cap != 0)) return VOKT_NULL_ARGUMENT;
  if (!scanner->resolved_current) {
    try {
      std::vector<vokt::FoundStream> resolved = scanner->candidates;
      vokt::ResolveOverlaps(resolved, scanner->options.min_size);
      scanner->resolved = std::move(resolved);
      scanner->resolved_current = true;
    } catch (const std::bad_alloc&) {
      return VOKT_OUT_OF_MEMORY;
    }
  }
  const std::vector<vokt::FoundStream>& list = scanner->resolved;
  *count = list.size();
  if (found == nullptr) return VOKT_OK;
  const std::size_t n = std::min(cap, list.size());
  for (std::size_t i = 0; i < n; ++i) found[i] = ToC(list[i]);
  return n < list.size() ? VOKT_DESTINATION_TOO_SMALL : VOKT_OK;
}

void vokt_scanner_free(vokt_scanner* scanner) { delete scanner; }

int vokt_level_of(int confidence, size_t tokens) {
  vokt::FoundStream s;
  s.confidence = static_cast<vokt::Confidence>(confidence);
  s.tokens = tokens;
  return static_cast<int>(vokt::core::ConfidenceLevelOf(s));
}

const char* vokt_confidence_text(int confidence) {
  if (confidence < VOKT_VALID || confidence > VOKT_REPACKS_CLASSIC) return "unknown";
  return vokt::core::ConfidenceText(static_cast<vokt::Confidence>(confidence));
}

const char* vokt_level_text(int level) {
  if (level < VOKT_LOW || level > VOKT_HIGH) return "unknown";
  return vokt::core::ConfidenceLevelText(static_cast<vokt::ConfidenceLevel>(level));
}

}  // extern "C"
