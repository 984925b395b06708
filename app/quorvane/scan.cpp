// quorvane scan IMAGE... [--min-size N] [--confidence LEVEL] [--sort KEY] [--json]
//                        [--extract DIR] [--map FILE.svg] [-j N] [-f]:
// every packed stream in each image, where it lies and how sure the find is.
//
// Every offset is tried (vokt/scan.hpp tells the rules a real stream keeps
// and chance breaks), over -j threads, with the same list whatever -j is.
// The list gives, for each stream: its offset, packed and unpacked sizes,
// their ratio, which packer writes it again byte for byte (classic, smallest
// or neither), and a confidence: high when a packer writes it again, medium
// for a stream of 16 tokens or more that only keeps the rules, low for a
// shorter one; --confidence leaves out the finds below a level and --sort
// confidence lists the surest first. --extract unpacks each stream into DIR,
// named as vokt names its outputs ("game.bin" at 2000 gives
// "game.2000.bin"); images of the same file name in one run each get a
// folder of their own in DIR, after the folder they were named in, and no
// file is written twice in a run, so no image's stream replaces another's.
// --map draws the images as strips in one SVG file. An image that cannot be read is named on
// standard error and the others are still scanned; the exit status is then 1.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "platform/platform.h"
#include "platform/std_streams.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/image_scan.h"
#include "quorvane/insert_steps.h"
#include "quorvane/json_report.h"
#include "quorvane/scan_map.h"
#include "text/paths.h"
#include "vokt.h"

namespace quorvane {

namespace {

struct ScanCommandOptions {
  std::vector<std::string> images;
  std::string minSize = std::to_string(VOKT_SCAN_MIN_SIZE);
  std::string confidence = "low";
  std::string sort = "offset";
  bool json = false;
  std::string extract;
  std::string map;
  std::string jobs;
  bool force = false;
};

const char* ConfidenceWord(const vokt::FoundStream& s) {
  return vokt::ConfidenceLevelText(vokt::ConfidenceLevelOf(s));
}

const char* RepacksWord(const vokt::FoundStream& s) {
  switch (s.confidence) {
    case vokt::Confidence::RepacksClassic: return "classic";
    case vokt::Confidence::RepacksSmallest: return "smallest";
    case vokt::Confidence::Valid: return "no";
  }
  return "no";
}

double Ratio(const vokt::FoundStream& s) {
  return static_cast<double>(s.unpacked_size) / static_cast<double>(s.packed_size);
}

// The folder, inside --extract's DIR, for the streams of an image: none
// when no other image of the run has its file name (compared without regard
// to case, as Windows and macOS compare them); otherwise the folders of the
// path as typed, so that "disc1/DATA.BIN" and "disc2/DATA.BIN" go to
// "disc1/" and "disc2/". A root or drive is dropped and ".." becomes "up",
// so the folder always lies inside DIR.
std::string ImageFolder(const std::string& image, const std::vector<std::string>& images) {
  const auto folded = [](std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return name;
  };
  const std::string name = folded(vokt::FileNamePart(image));
  const auto sameName = std::count_if(images.begin(), images.end(), [&](const std::string& other) {
    return folded(vokt::FileNamePart(other)) == name;
  });
  if (sameName < 2) return "";
  const std::string path = image.substr(0, image.size() - vokt::FileNamePart(image).size());
  std::string folder;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == "." || (part.size() == 2 && part[1] == ':')) continue;
    if (part == "..") part = "up";
    folder += part + "/";
  }
  return folder;
}

// "game.bin" at 0x2000 in DIR (and the image's folder there): "DIR/game.2000.bin".
// Names are UTF-8 text throughout, so they are joined as text, not as native
// paths.
std::string ExtractName(const std::string& dir, const std::string& folder,
                        const std::string& image, std::uint64_t offset) {
  const std::string digits = OffsetText(offset).substr(2);
  const std::string name = vokt::FileNamePart(image);
  const bool endsWithSeparator = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
  return dir + (endsWithSeparator ? "" : "/") + folder +
         vokt::ReplaceExtension(name, "." + digits + vokt::FileExtension(name));
}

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
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(std::uint64_t done, std::uint64_t total) {
    const Clock::time_point now = Clock::now();
    if (!shown_ || now - start_ < std::chrono::milliseconds(500) ||
        now - last_ < std::chrono::milliseconds(100) || total == 0) {
      return;
    }
    last_ = now;
    drawn_ = true;
    const auto percent = static_cast<int>(done * 100 / total);
    const int filled = percent * 30 / 100;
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

// Unpacks each stream of the image into the folder; the names of the files,
// one a stream ("" for a stream cut short, which has nothing whole to unpack).
// `written` holds the names written so far in this run (without regard to
// case): a name among them is refused, -f or not, before anything is written.
std::vector<std::string> Extract(const std::string& image, const ImageScan& scan,
                                 const std::string& dir, const std::string& folder, bool force,
                                 std::set<std::string>& written) {
  std::error_code made;
  const std::string where = dir + (folder.empty() ? "" : "/" + folder);
  std::filesystem::create_directories(
      std::filesystem::path(std::u8string(where.begin(), where.end())), made);
  if (made) throw JobError("cannot make the folder \"" + where + "\": " + made.message());
  std::vector<std::string> names;
  std::vector<std::string> keys;
  for (const vokt::FoundStream& s : scan.streams) {
    if (s.cut_short) {
      names.emplace_back();
      continue;
    }
    names.push_back(ExtractName(dir, folder, image, s.offset));
    std::string key = names.back();
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (written.count(key) != 0) {
      throw JobError("not unpacking " + InputName(image) + ": " + OutputName(names.back()) +
                     " holds a stream of an image scanned before in this run");
    }
    keys.push_back(std::move(key));
    CheckOutputAllowed(names.back(), force);
  }
  written.insert(keys.begin(), keys.end());
  vokt::platform::TInputFile file;
  if (!file.Open(image)) throw JobError("cannot open " + InputName(image) + " again to extract");
  Bytes stream(vokt::kMaxPackedSize);
  Bytes plain(vokt::kMaxUnpackedSize);
  for (std::size_t i = 0; i < scan.streams.size(); ++i) {
    const vokt::FoundStream& s = scan.streams[i];
    if (s.cut_short) continue;
    const std::int64_t got =
        file.SetPosition(s.offset) ? file.Read(stream.data(), s.packed_size) : -1;
    const vokt::Result r =
        got == static_cast<std::int64_t>(s.packed_size)
            ? vokt::Unpack(stream.data(), s.packed_size, plain.data(), plain.size())
            : vokt::Result{vokt::Status::CutShort, 0, 0};
    if (!r.ok() || r.written != s.unpacked_size) {
      throw JobError("the stream at " + OffsetText(s.offset) + " of " + InputName(image) +
                     " no longer unpacks: did the file change during the scan?");
    }
    WriteOutput(names[i], plain.data(), r.written, force);
  }
  return names;
}

std::string TextReport(const std::string& image, const ImageScan& scan,
                       const std::vector<std::string>& extracted, const std::string& dir) {
  std::string text = InputName(image) + ": " + std::to_string(scan.length) + " bytes, ";
  text += scan.streams.empty() ? "no streams\n"
                               : std::to_string(scan.streams.size()) +
                                     (scan.streams.size() == 1 ? " stream\n" : " streams\n");
  if (scan.streams.empty()) return text;
  text += "      offset    packed  unpacked   ratio  repacks   confidence\n";
  for (const vokt::FoundStream& s : scan.streams) {
    char line[160];
    std::snprintf(line, sizeof line, "  %10s  %8zu  %8zu  %6.2f  %-8s  %s",
                  OffsetText(s.offset).c_str(), s.packed_size, s.unpacked_size, Ratio(s),
                  RepacksWord(s), ConfidenceWord(s));
    text += line;
    if (s.nested) text += "  inside the literal bytes of " + OffsetText(s.outer);
    if (s.cut_short) {
      text += "  cut short: the image ends " + std::to_string(s.missing) + "+ " +
              (s.missing == 1 ? "byte" : "bytes") + " too soon (not unpacked)";
    }
    text += "\n";
  }
  const auto unpacked = static_cast<std::size_t>(
      std::count_if(extracted.begin(), extracted.end(), [](const std::string& n) { return !n.empty(); }));
  if (!extracted.empty()) {
    text += "  unpacked " + std::to_string(unpacked) +
            (unpacked == 1 ? " stream" : " streams") + " into \"" + dir + "\"\n";
  }
  return text;
}

nlohmann::json JsonReport(const std::string& image, const ImageScan& scan,
                          const std::vector<std::string>& extracted) {
  nlohmann::json streams = nlohmann::json::array();
  for (std::size_t i = 0; i < scan.streams.size(); ++i) {
    const vokt::FoundStream& s = scan.streams[i];
    nlohmann::json j{{"offset", s.offset},
                     {"packed_size", s.packed_size},
                     {"unpacked_size", s.unpacked_size},
                     {"ratio", Ratio(s)},
                     {"tokens", s.tokens},
                     {"repacks", RepacksWord(s)},
                     {"repacks_classic", s.confidence == vokt::Confidence::RepacksClassic},
                     {"confidence", ConfidenceWord(s)}};
    if (s.nested) j["inside"] = s.outer;
    if (s.cut_short) {
      j["cut_short"] = true;
      j["missing_at_least"] = s.missing;
    }
    if (i < extracted.size() && !extracted[i].empty()) j["extracted"] = extracted[i];
    streams.push_back(j);
  }
  return {{"image", image}, {"length", scan.length}, {"streams", streams}};
}

CommandRun SetupScan(CLI::App& sub) {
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
  sub.add_flag("--json", o->json, "print the list as JSON");
  sub.add_option("--extract", o->extract,
                 "unpack each stream found into DIR, as IMAGE with .OFFSET before its extension")
      ->type_name("DIR");
  sub.add_option("--map", o->map,
                 "draw the images as strips in one SVG file: the streams and the byte entropy")
      ->type_name("FILE.svg");
  sub.add_option("-j,--jobs", o->jobs, "threads, 1 to 256 (default: one per processor)")
      ->type_name("N");
  sub.add_flag("-f,--force", o->force, "overwrite existing outputs");
  return [o]() {
    vokt::ScanOptions options;
    options.min_size = static_cast<std::size_t>(ParseCount(o->minSize, "--min-size", 1, 65535));
    options.threads =
        o->jobs.empty() ? 0u : static_cast<unsigned>(ParseCount(o->jobs, "-j", 1, 256));
    if (!o->map.empty()) CheckOutputAllowed(o->map, o->force);

    const vokt::ConfidenceLevel least = o->confidence == "high"     ? vokt::ConfidenceLevel::High
                                        : o->confidence == "medium" ? vokt::ConfidenceLevel::Medium
                                                                    : vokt::ConfidenceLevel::Low;
    std::set<std::string> written;
    std::vector<std::string> failed;
    std::vector<MapStrip> strips;
    nlohmann::json images = nlohmann::json::array();
    std::string text;
    for (const std::string& image : o->images) {
      try {
        WarnIfInterrupted(image);
        ImageScan scan;
        {
          ProgressBar bar(image);
          scan = ScanImageFile(image, options, [&bar](std::uint64_t done, std::uint64_t total) {
            bar.Update(done, total);
          });
        }
        std::erase_if(scan.streams, [least](const vokt::FoundStream& s) {
          return vokt::ConfidenceLevelOf(s) < least;
        });
        if (o->sort == "confidence") {
          std::stable_sort(scan.streams.begin(), scan.streams.end(),
                           [](const vokt::FoundStream& a, const vokt::FoundStream& b) {
                             return vokt::ConfidenceLevelOf(a) > vokt::ConfidenceLevelOf(b);
                           });
        }
        // The list is shown even when its streams cannot all be unpacked.
        std::vector<std::string> extracted;
        std::string where = o->extract;
        bool extractFailed = false;
        if (!o->extract.empty()) {
          try {
            const std::string folder = ImageFolder(image, o->images);
            extracted = Extract(image, scan, o->extract, folder, o->force, written);
            if (!folder.empty()) where = o->extract + "/" + folder.substr(0, folder.size() - 1);
          } catch (const JobError& e) {
            Note(std::string("scan: ") + e.what());
            extractFailed = true;
          }
        }
        if (o->json) {
          images.push_back(JsonReport(image, scan, extracted));
        } else {
          text += TextReport(image, scan, extracted, where);
        }
        strips.push_back({image, scan.length, scan.streams, scan.entropy});
        if (extractFailed) failed.push_back(image);
      } catch (const JobError& e) {
        Note(std::string("scan: ") + e.what());
        failed.push_back(image);
      }
    }
    if (!o->map.empty()) {
      const std::string svg = ScanMapSvg(strips);
      WriteOutput(o->map, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size(), o->force);
    }
    if (o->json) {
      nlohmann::json j{{"images", images}};
      if (!failed.empty()) j["failed"] = failed;
      o->extract.empty() && o->map.empty() ? ReportJson(j) : ReportJsonAfterChange(j);
    } else {
      if (!o->map.empty()) text += "map written to " + OutputName(o->map) + "\n";
      o->extract.empty() && o->map.empty() ? Report(text) : ReportAfterChange(text);
    }
    return failed.empty() ? 0 : 1;
  };
}

[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"scan", "find every packed stream in IMAGE... and show where they lie", 45, &SetupScan});
}  // namespace

}  // namespace quorvane
