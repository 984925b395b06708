// The scan on arbitrary bytes. It must end, read only the exact-size copy it
// is given (ASan sees any overrun), give the same finds on one thread and on
// three (checked on one input in eight: the threads cost more than the rest),
// the same finds in overlapping pieces, as quorvane scans a file, as in one
// (a small image padded with zeros to make two pieces or more, on one
// input in eight),
// and every stream it reports must hold up: the walk says Stream at
// its offset with the same sizes, the decoder unpacks exactly that many bytes
// from exactly that many, as the plain model decoder does, and a stream
// reported as re-packing with the classic packer does so byte for byte.
// Wherever the walk says Stream, at any offset, the decoder must agree with
// it too: the walk claims to read exactly what the decoder reads.
//
// Input: one control byte, then the bytes. Control bit 7 set: the bytes
// after the next two are a payload, packed (bit 6: smallest mode) and laid
// into the image at the offset the low 15 bits of those two bytes give,
// which must then find it (or a stream sharing its bytes, which may have
// more evidence); with their top bit set, the image is cut inside
// the stream instead (from 1 to 64 bytes short of its end), where a find
// can only be cut short. Bits 0-5: the minimum size, 1 to 64.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "models/model_decoder.h"
#include "vokt/codec.hpp"
#include "codec/scan_core.h"
#include "vokt/scan.hpp"

namespace {

using vokt::FoundStream;

bool SameFinds(const std::vector<FoundStream>& a, const std::vector<FoundStream>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].offset != b[i].offset || a[i].packed_size != b[i].packed_size ||
        a[i].unpacked_size != b[i].unpacked_size || a[i].tokens != b[i].tokens ||
        a[i].confidence != b[i].confidence || a[i].literal_size != b[i].literal_size ||
        a[i].nested != b[i].nested || a[i].outer != b[i].outer ||
        a[i].cut_short != b[i].cut_short || a[i].missing != b[i].missing) {
      return false;
    }
  }
  return true;
}

// The image scanned in pieces of kScanOverlap + step bytes, each starting
// where the one before stopped judging, then resolved.
std::vector<FoundStream> ScanInPieces(const std::vector<std::uint8_t>& image,
                                      const vokt::ScanOptions& options, std::size_t step) {
  std::vector<FoundStream> found;
  for (std::size_t base = 0;;) {
    const std::size_t have = std::min(vokt::kScanOverlap + step, image.size() - base);
    const bool last = base + have == image.size();
    // Each piece an exact heap copy, so ASan sees a read past it.
    const std::vector<std::uint8_t> piece(image.begin() + static_cast<std::ptrdiff_t>(base),
                                          image.begin() + static_cast<std::ptrdiff_t>(base + have));
    std::size_t judged = 0;
    FUZZ_CHECK(vokt::ScanPiece(piece.data(), piece.size(), base, last, options, found, &judged) ==
                   vokt::Status::Ok,
               "scan of a piece failed");
    FUZZ_CHECK(judged == (last ? have : have - vokt::kScanOverlap),
               "a piece of %zu bytes at %zu judged %zu offsets", have, base, judged);
    if (last) break;
    base += judged;
  }
  vokt::ResolveOverlaps(found, options.min_size);
  return found;
}

void CheckAgainstDecoder(const std::vector<std::uint8_t>& image, std::size_t offset,
                         const vokt::StreamShape& shape) {
  const std::uint8_t* p = image.data() + offset;
  const std::size_t len = image.size() - offset;
  std::vector<std::uint8_t> out(65536);
  const vokt::Result r = vokt::Unpack(p, len, out.data(), out.size());
  FUZZ_CHECK(r.ok(), "offset %zu: the walk says stream, the decoder says %s", offset,
             vokt::StatusText(r.status));
  FUZZ_CHECK(r.written == shape.unpacked_size && r.consumed == shape.packed_size,
             "offset %zu: walk %zu/%zu, decoder %zu/%zu", offset, shape.packed_size,
             shape.unpacked_size, r.consumed, r.written);
  const std::vector<std::uint8_t> src(p, p + std::min<std::size_t>(len, 140000));
  const vokt::model::Result m = vokt::model::ModelDecoder().Run(src, {}, false);
  FUZZ_CHECK(m.outcome == vokt::model::Outcome::Ok && m.consumed == shape.packed_size,
             "offset %zu: the model decoder disagrees", offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  vokt::ScanOptions options;
  options.min_size = std::size_t{control & 0x3Fu} + 1;
  std::vector<std::uint8_t> image(data + 1, data + size);

  std::size_t laidAt = 0;
  std::size_t laidLength = 0;
  std::size_t laidSize = 0;
  if ((control & 0x80) != 0 && image.size() > 2) {
    const std::size_t at = std::size_t{image[0] & 0x7Fu} << 8 | image[1];
    const bool cut = (image[0] & 0x80) != 0;
    const std::vector<std::uint8_t> payload(image.begin() + 2, image.end());
    std::vector<std::uint8_t> packed(vokt::PackBound(payload.size()));
    const vokt::Result r =
        vokt::Pack(payload.data(), payload.size(), packed.data(), packed.size(),
                   (control & 0x40) != 0 ? vokt::PackMode::Smallest : vokt::PackMode::Greedy);
    if (r.ok()) {
      // The payload's own bytes are the background around the stream.
      laidAt = std::min(at, image.size());
      image.insert(image.begin() + static_cast<std::ptrdiff_t>(laidAt), packed.begin(),
                   packed.begin() + static_cast<std::ptrdiff_t>(r.written));
      laidLength = r.written;
      laidSize = payload.size();
      if (cut && r.written > 5) {
        const std::size_t short_by =
            1 + std::size_t{image[laidAt + 1]} % std::min<std::size_t>(64, r.written - 5);
        image.resize(laidAt + r.written - short_by);
        laidLength = 0;  // nothing whole to find
      }
    }
  }

  options.threads = 1;
  std::vector<FoundStream> found;
  FUZZ_CHECK(vokt::ScanBuffer(image.data(), image.size(), options, found) == vokt::Status::Ok,
             "scan failed");
  if (!image.empty() && image.back() % 8 == 0) {
    options.threads = 3;
    std::vector<FoundStream> again;
    FUZZ_CHECK(vokt::ScanBuffer(image.data(), image.size(), options, again) == vokt::Status::Ok,
               "scan failed");
    FUZZ_CHECK(SameFinds(found, again), "%zu finds on one thread, %zu on three", found.size(),
               again.size());
    options.threads = 1;
  }
  if (image.size() > vokt::kScanOverlap) {
    const std::size_t step = 1 + std::size_t{image[image.size() / 2]} * 64;
    FUZZ_CHECK(SameFinds(found, ScanInPieces(image, options, step)),
               "pieces of %zu bytes find otherwise than one", vokt::kScanOverlap + step);
  } else if (!image.empty() && image.back() % 8 == 1) {
    // Pieces overlap by a whole stream's length, so a small image is one
    // piece. Zeros behind it make one of two pieces or more, the first
    // judging the offsets before a point chosen inside the image's bytes.
    // (On one input in eight: the padding costs more than the rest.)
    std::vector<std::uint8_t> padded = image;
    padded.resize(vokt::kScanOverlap + image.size() + 1, 0x00);
    const std::size_t step =
        1 + (std::size_t{image[image.size() / 2]} * 251 + image[0]) % image.size();
    std::vector<FoundStream> whole;
    FUZZ_CHECK(vokt::ScanBuffer(padded.data(), padded.size(), options, whole) == vokt::Status::Ok,
               "scan failed");
    FUZZ_CHECK(SameFinds(whole, ScanInPieces(padded, options, step)),
               "pieces of %zu bytes find otherwise than one in a padded image of %zu",
               vokt::kScanOverlap + step, padded.size());
  }

  std::uint64_t end = 0;
  FoundStream outer;
  bool laidFound = false;
  bool laidShared = false;  // a find shares bytes with the laid stream
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FoundStream& f = found[i];
    laidShared = laidShared || (laidLength != 0 && f.offset < laidAt + laidLength &&
                                laidAt < f.offset + f.packed_size);
    if (f.nested) {
      // Inside the literal area of the last stream listed that is not nested.
      FUZZ_CHECK(f.outer == outer.offset && f.offset >= outer.offset + 4 &&
                     f.offset + f.packed_size <= outer.offset + 4 + outer.literal_size,
                 "nested find %zu lies outside its outer stream's literal area", i);
    } else {
      FUZZ_CHECK(f.offset >= end, "finds overlap or are out of order at %zu", i);
      end = f.offset + f.packed_size;
      outer = f;
    }
    FUZZ_CHECK(f.offset + f.packed_size <= image.size(), "a find passes the image");
    FUZZ_CHECK(f.unpacked_size >= options.min_size, "a find below the minimum size");
    const std::size_t o = static_cast<std::size_t>(f.offset);
    if (f.cut_short) {
      // What there is runs to the image's end, and the decoder runs out.
      std::vector<std::uint8_t> out(65536);
      const vokt::Result u =
          vokt::Unpack(image.data() + o, image.size() - o, out.data(), out.size());
      FUZZ_CHECK(f.offset + f.packed_size == image.size() && f.missing >= 1 &&
                     f.tokens >= vokt::kCutShortTokens && u.status == vokt::Status::CutShort,
                 "cut-short find at %zu is not cut by the image's end", o);
      continue;
    }
    const vokt::StreamShape shape = vokt::CheckStream(image.data() + o, image.size() - o);
    FUZZ_CHECK(shape.check == vokt::StreamCheck::Stream && shape.packed_size == f.packed_size &&
                   shape.unpacked_size == f.unpacked_size,
               "find at %zu does not check again", o);
    CheckAgainstDecoder(image, o, shape);
    FUZZ_CHECK(*vokt::ConfidenceText(f.confidence) != '\0', "no word for a confidence");
    if (f.confidence == vokt::Confidence::RepacksClassic) {
      std::vector<std::uint8_t> out(65536);
      const vokt::Result u =
          vokt::Unpack(image.data() + o, image.size() - o, out.data(), out.size());
      std::vector<std::uint8_t> packed(vokt::PackBound(u.written));
      const vokt::Result p = vokt::Pack(out.data(), u.written, packed.data(), packed.size());
      FUZZ_CHECK(p.ok() && p.written <= image.size() - o &&
                     std::memcmp(packed.data(), image.data() + o, p.written) == 0,
                 "find at %zu does not re-pack as reported", o);
    }
    if (laidLength != 0 && f.offset == laidAt) laidFound = true;
  }
  // The laid stream may lose to one that shares its bytes with more
  // evidence (the payload's own bytes may hold a stream); with none such it
  // must be listed.
  if (laidLength != 0 && laidSize >= options.min_size) {
    FUZZ_CHECK(laidFound || laidShared,
               "the stream laid at %zu (%zu bytes) was not found, nor one sharing its bytes",
               laidAt, laidLength);
  }

  // The walk's claim, at every offset of a small image.
  if (image.size() <= 4096) {
    for (std::size_t o = 0; o < image.size(); ++o) {
      const vokt::StreamShape shape = vokt::CheckStream(image.data() + o, image.size() - o);
      FUZZ_CHECK(*vokt::StreamCheckText(shape.check) != '\0', "no text for check %d",
                 static_cast<int>(shape.check));
      if (shape.check == vokt::StreamCheck::Stream) CheckAgainstDecoder(image, o, shape);
    }
  }
  return 0;
}
