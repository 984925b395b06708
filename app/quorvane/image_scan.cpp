/*
 * Scans an image file for packed streams and measures the entropy of a chosen stretch of it in the
 * same single pass. The file is read piece by piece into one buffer; the C scanner is fed each
 * piece on the calling thread while a short-lived second thread adds the stretch's bytes to the
 * profile. After the last piece the scanner must be finished before its streams are fetched, and
 * these are then turned into the C++ type. Failures end as JobError.
 */
#include "quorvane/image_scan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

#include "vokt.h"

#include "platform/platform.h"
#include "quorvane/errors.h"
#include "quorvane/inputs.h"
#include "quorvane/names.h"
#include "quorvane/scan_map.h"

namespace quorvane {

namespace {
// The C flags are numbers, and any value but zero counts as true. The cast of confidence relies on
// both enums numbering their levels alike.
vokt::FoundStream FromC(const vokt_found& f) {
  vokt::FoundStream s;
  s.offset = f.offset;
  s.packed_size = f.packed_size;
  s.unpacked_size = f.unpacked_size;
  s.tokens = f.tokens;
  s.confidence = static_cast<vokt::Confidence>(f.confidence);
  s.literal_size = f.literal_size;
  s.nested = f.nested != 0;
  s.outer = f.outer;
  s.cut_short = f.cut_short != 0;
  s.missing = f.missing;
  return s;
}

// Lets unique_ptr free the scanner on every way out, the throws included.
struct ScannerDeleter {
  void operator()(vokt_scanner* s) const { vokt_scanner_free(s); }
};
}  // namespace

ImageScan ScanImageFile(const std::string& path, const vokt::ScanOptions& options,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                        std::uint64_t entropyFrom, std::uint64_t entropyTo) {
  vokt::platform::TInputFile file;
  OpenInputFile(file, path);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(path));
  ImageScan scan;
  scan.length = static_cast<std::uint64_t>(length);
  entropyTo = std::min(entropyTo, scan.length);
  // The end is clamped first and the start then to the end, so the subtraction below cannot wrap:
  // 150 to 200 in a file of 100 bytes becomes 100 to 100, an empty stretch.
  entropyFrom = std::min(entropyFrom, entropyTo);
  EntropyProfile entropy(entropyTo - entropyFrom, kMapColumns);
  const std::string outOfMemory = "out of memory while scanning " + InputName(path);

  const std::unique_ptr<vokt_scanner, ScannerDeleter> scanner(
      vokt_scanner_new(options.min_size, options.threads));
  if (!scanner) throw JobError(outOfMemory);
  Bytes buffer(kReadPiece);
  std::uint64_t read = 0;
  for (;;) {
    const std::int64_t got = file.Read(buffer.data(), buffer.size());
    if (got < 0) throw JobError("cannot read " + InputName(path));
    if (got == 0) break;  // the end (or a file that shrank)
    const auto n = static_cast<std::size_t>(got);
    // The entropy of the bytes of the stretch in this piece, taken beside
    // the scan rather than before or after it.
    const std::uint64_t from = std::clamp(entropyFrom, read, read + n);
    const std::uint64_t to = std::clamp(entropyTo, read, read + n);
    read += n;
    std::thread measure([&entropy, &buffer, from, to, start = read - n] {
      entropy.Add(buffer.data() + (from - start), static_cast<std::size_t>(to - from));
    });
    const int status = vokt_scanner_feed(scanner.get(), buffer.data(), n);
    // Joined before the status is looked at, since destroying a running thread object ends the
    // program, and before the next read overwrites the buffer both threads use.
    measure.join();
    if (status != VOKT_OK) throw JobError(outOfMemory);
    if (progress) progress(vokt_scanner_judged(scanner.get()), scan.length);
    // Stops at the length measured at the start, so a file that keeps growing cannot hold the loop
    // forever.
    if (read >= scan.length) break;
  }
  if (vokt_scanner_finish(scanner.get()) != VOKT_OK) throw JobError(outOfMemory);
  if (progress) progress(read, scan.length);
  // From here the length is the count of bytes really read, which differs when the file changed
  // size meanwhile.
  scan.length = read;
  std::size_t count = 0;
  // The first call, with no room given, only asks for the count; the second fills a vector of that
  // size.
  if (vokt_scanner_streams(scanner.get(), nullptr, 0, &count) != VOKT_OK) {
    throw JobError(outOfMemory);
  }
  std::vector<vokt_found> found(count);
  if (vokt_scanner_streams(scanner.get(), found.data(), found.size(), &count) != VOKT_OK) {
    throw JobError(outOfMemory);
  }
  scan.streams.reserve(found.size());
  for (const vokt_found& f : found) scan.streams.push_back(FromC(f));
  scan.entropy = entropy.Columns();
  return scan;
}

}  // namespace quorvane
