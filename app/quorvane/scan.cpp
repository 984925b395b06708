// quorvane scan IMAGE... [--min-size N] [--confidence LEVEL] [--sort KEY] [--json]
//                        [--extract DIR] [--map FILE.svg] [--range START-END]
//                        [--map-range START-END] [-j N] [-f]:
// the command line of the scan job (scan_job.h), with a progress bar on
// standard error while a scan that takes more than a moment runs.
#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/messages.h"
#include "quorvane/numbers.h"
#include "quorvane/report.h"
#include "quorvane/scan_job.h"
#include "vokt.h"

namespace quorvane {

namespace {

// Turns the command line into a ScanRequest and runs the scan with a progress bar. The parser
// fills the options, mostly as text; the callback converts and checks them before RunJob starts,
// so a bad combination ends the run before an image is opened. While the job works, it calls back
// with its progress, and one bar per image draws it. The bar is gone before RunJob prints the
// notes and the report.
struct ScanCommandOptions {
  std::vector<std::string> images;
  std::string minSize = std::to_string(VOKT_SCAN_MIN_SIZE);
  std::string confidence = "low";
  std::string sort = "offset";
  bool json = false;
  std::string extract;
  std::string map;
  std::string range;
  std::string mapRange;
  std::string jobs;
  bool force = false;
};

// A bar on standard error while a scan that takes more than a moment runs,
// when standard error is a terminal; gone once the scan is done.
class ProgressBar {
 public:
  explicit ProgressBar(const std::string& image)
      : image_(image),
        shown_(vokt::platform::StderrIsTerminal() && !Quiet()),
        start_(Clock::now()) {}
  ~ProgressBar() {
    if (drawn_) (void)vokt::platform::WriteStderr("\r" + std::string(72, ' ') + "\r");
  }
  ProgressBar(const ProgressBar&) = delete;
  const std::string& Image() const { return image_; }
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::uint64_t done, std::uint64_t total) {
    // Nothing is drawn in the first half second, so short scans stay silent, and later draws are
    // at least 100 ms apart. A total of 0 is turned away here because it divides below.
    const Clock::time_point now = Clock::now();
    if (!shown_ || now - start_ < std::chrono::milliseconds(500) ||
        now - last_ < std::chrono::milliseconds(100) || total == 0) {
      return;
    }
    last_ = now;
    drawn_ = true;
    // For 3 of 8 bytes this gives 37 percent and 37 * 30 / 100 = 11 marks, then 19 dots. The
    // caller must keep done at or below total, or the count of dots would go negative.
    const auto percent = static_cast<int>(done * 100 / total);
    const int filled = percent * 30 / 100;
    // Keeps the name to 28 bytes at most: a longer one becomes three dots and its last 25 bytes,
    // the end being what tells paths apart.
    std::string name = image_.size() > 28 ? "..." + image_.substr(image_.size() - 25) : image_;
    (void)vokt::platform::WriteStderr("\rscanning " + name + " [" +
                                      std::string(static_cast<std::size_t>(filled), '#') +
                                      std::string(static_cast<std::size_t>(30 - filled), '.') +
                                      "] " + std::to_string(percent) + "%");
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string image_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

CommandRun SetupScan(CLI::App& sub) {
  // The parser holds references to these fields, so they must outlive this function; the callback
  // owns a share.
  auto o = std::make_shared<ScanCommandOptions>();
  sub.add_option("IMAGE", o->images, "files to search for packed streams")->required();
  sub.add_option("--min-size", o->minSize,
                 "smallest unpacked size reported, 1 to 65535 (default " +
                     std::to_string(VOKT_SCAN_MIN_SIZE) + ")")
      ->type_name("N");
  sub.add_option("--confidence", o->confidence,
                 "the least confidence listed: high, medium or low (default: low, every find)")
      ->check(CLI::IsMember({"high", "medium", "low"}))
      ->type_name("LEVEL");
  sub.add_option("--sort", o->sort, "list by offset (the default) or by confidence, surest first")
      ->check(CLI::IsMember({"offset", "confidence"}))
      ->type_name("KEY");
  AddJsonOption(sub, o->json);
  sub.add_option("--extract", o->extract,
                 "unpack each stream found into DIR, as IMAGE with .OFFSET before its extension")
      ->type_name("DIR");
  sub.add_option("--map", o->map,
                 "draw the images as strips in one SVG file: the streams and the byte entropy")
      ->type_name("FILE.svg");
  sub.add_option("--range", o->range,
                 "list only the streams that start from START up to END (exclusive, hex "
                 "offsets), and map only that stretch")
      ->type_name("START-END");
  sub.add_option("--map-range", o->mapRange,
                 "draw this stretch zoomed in under each strip of the map (default: a band for "
                 "each dense cluster of streams)")
      ->type_name("START-END");
  sub.add_option("-j,--jobs", o->jobs, "threads, 1 to 256 (default: one per processor)")
      ->type_name("N");
  sub.add_flag("-f,--force", o->force, "overwrite existing outputs");
  return [o]() {
    ScanRequest request;
    request.images = o->images;
    request.options = ScanOptionsFrom(o->minSize, o->jobs);
    request.least = ConfidenceFrom(o->confidence);
    // The check on --sort lets only two words through, so whatever is not "confidence" is
    // "offset".
    request.by_confidence = o->sort == "confidence";
    request.extract = o->extract;
    request.map = o->map;
    // Left empty, the request's range stays unset and the job takes the whole image.
    if (!o->range.empty()) {
      const OffsetRange r = ParseOffsetRange(o->range, "--range");
      request.range = MapSpan{r.start, r.end};
    }
    if (!o->mapRange.empty()) {
      if (o->map.empty()) throw UsageError("--map-range needs --map FILE.svg");
      const OffsetRange r = ParseOffsetRange(o->mapRange, "--map-range");
      request.map_range = MapSpan{r.start, r.end};
    }
    request.force = o->force;
    return RunJob(o->json, [&](Notes& notes) {
      std::optional<ProgressBar> bar;
      const ScanResult result = ScanImages(
          request, notes, [&](const std::string& image, std::uint64_t done, std::uint64_t total) {
            // A new image replaces the bar: the old one wipes its line as it is destroyed, and the
            // half-second wait starts again.
            if (!bar || bar->Image() != image) bar.emplace(image);
            bar->Update(done, total);
          });
      // Wiped here, before the report is built and printed. When the scan throws, unwinding
      // destroys the bar before RunJob prints the notes.
      bar.reset();
      return ScanReport(request, result);
    });
  };
}

// The constant exists for its initialiser, which registers the command during static
// initialisation.
[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"scan", "find every packed stream in IMAGE... and show where they lie", 45, &SetupScan});
}  // namespace

}  // namespace quorvane
