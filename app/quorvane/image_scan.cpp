#include "quorvane/image_scan.h"

#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "quorvane/errors.h"
#include "quorvane/common.h"
#include "quorvane/scan_map.h"

namespace quorvane {

ImageScan ScanImageFile(const std::string& path, const vokt::ScanOptions& options,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  vokt::platform::TInputFile file;
  OpenInputFile(file, path);
  const std::int64_t length = file.Length();
  if (length < 0) throw JobError("cannot read " + InputName(path));
  ImageScan scan;
  scan.length = static_cast<std::uint64_t>(length);
  EntropyProfile entropy(scan.length, kMapColumns);

  Bytes buffer(kScanPiece + vokt::kScanOverlap);
  std::size_t have = 0;  // bytes in the buffer, from offset `base` of the image
  std::uint64_t base = 0;
  for (;;) {
    const std::int64_t got = file.Read(buffer.data() + have, buffer.size() - have);
    if (got < 0) throw JobError("cannot read " + InputName(path));
    have += static_cast<std::size_t>(got);
    // The end: the whole length read, or (for a file that shrank) nothing
    // more to read.
    const bool last = base + have >= scan.length || have < buffer.size();
    // The entropy of the offsets this piece judges, taken beside the scan
    // rather than before or after it.
    const std::size_t judging =
        last ? have : (have > vokt::kScanOverlap ? have - vokt::kScanOverlap : 0);
    std::thread measure([&entropy, &buffer, judging] { entropy.Add(buffer.data(), judging); });
    std::size_t judged = 0;
    const vokt::Status status =
        vokt::ScanPiece(buffer.data(), have, base, last, options, scan.streams, &judged);
    measure.join();
    if (status != vokt::Status::Ok) {
      throw JobError("out of memory while scanning " + InputName(path));
    }
    base += judged;
    if (progress) progress(base, scan.length);
    if (last) break;
    std::memmove(buffer.data(), buffer.data() + judged, have - judged);
    have -= judged;
  }
  scan.length = base;
  vokt::ResolveOverlaps(scan.streams, options.min_size);
  scan.entropy = entropy.Columns();
  return scan;
}

}  // namespace quorvane
