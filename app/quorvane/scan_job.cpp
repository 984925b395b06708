// The scan job and its report (see scan_job.h).
#include "quorvane/scan_job.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/folders.h"
#include "platform/platform.h"
#include "quorvane/errors.h"
#include "quorvane/file_plan.h"
#include "quorvane/image_header.h"
#include "quorvane/insert_steps.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"
#include "quorvane/scan_map.h"
#include "quorvane/stream_bytes.h"
#include "text/paths.h"

namespace quorvane {

namespace {
// Scans the images of a run one after another and reports what was found, as text or JSON. For
// each image ScanImages scans, filters and sorts the finds, then works out their written lengths,
// extracts them if asked and keeps a strip for the map, which is drawn once at the end. The lists
// of written lengths and extracted names run parallel to the streams, so filtering and sorting
// must come before both. One file plan and one set of extracted names serve the whole run, so that
// images cannot overwrite each other's outputs. A JobError in one image becomes a note and the run
// goes on.
const char* ConfidenceWord(const vokt::FoundStream& s) {
  return vokt::ConfidenceLevelText(vokt::ConfidenceLevelOf(s));
}

const char* RepacksWord(const vokt::FoundStream& s) {
  switch (s.confidence) {
    case vokt::Confidence::RepacksClassic:
      return "classic";
    case vokt::Confidence::RepacksSmallest:
      return "smallest";
    case vokt::Confidence::Valid:
      return "no";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one is not handled.
  return "no";
}

// Unpacked over packed, so a larger figure means tighter packing: 1024 bytes from 256 give 4.00.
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
  // Only ASCII letters are folded; the bytes of other UTF-8 characters pass unchanged, so names
  // that differ in the case of such a letter count as different.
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
  // The count includes the image itself, so 2 is the first that means a clash. An image named
  // twice in the run also counts twice.
  if (sameName < 2) return "";
  const std::string path = image.substr(0, image.size() - vokt::FileNamePart(image).size());
  std::string folder;
  std::size_t start = 0;
  // Runs one step past the end so that a last part without a separator is taken too.
  // "../disc1/DATA.BIN" has the path "../disc1/", whose parts "..", "disc1" and "" give
  // "up/disc1/". Different paths can still give one folder, as "../a/" and "up/a/" do; Extract
  // then refuses a name already written.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string part = path.substr(start, i - start);
    start = i + 1;
    // An empty part comes from a leading or doubled separator, and a two-character part ending in
    // a colon is a drive. Skipping them is what makes an absolute path relative to DIR.
    if (part.empty() || part == "." || (part.size() == 2 && part[1] == ':')) continue;
    if (part == "..") part = "up";
    folder += part + "/";
  }
  return folder;
}

// "game.bin" at 0x2000 in DIR (and the image's folder there): "DIR/game.2000.bin".
// Names are UTF-8 text throughout, so they are joined as text, not as native
// paths.
std::string ExtractName(const std::string& dir, const std::string& folder, const std::string& image,
                        std::uint64_t offset) {
  // Drops the two-character prefix of the offset text, so 0x2000 adds ".2000" to the name.
  const std::string digits = OffsetText(offset).substr(2);
  const std::string name = vokt::FileNamePart(image);
  const bool endsWithSeparator = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
  return dir + (endsWithSeparator ? "" : "/") + folder +
         vokt::ReplaceExtension(name, "." + digits + vokt::FileExtension(name));
}

// Unpacks each stream of the image into the folder; the names of the files,
// one a stream ("" for a stream cut short, which has nothing whole to unpack).
// `written` holds the names written so far in this run (without regard to
// case): a name among them is refused, -f or not, before anything is written.
std::vector<std::string> Extract(const std::string& image, const ImageScan& scan,
                                 const std::string& dir, const std::string& folder, bool force,
                                 std::set<std::string>& written, FilePlan& plan, Notes& notes) {
  const std::string where = dir + (folder.empty() ? "" : "/" + folder);
  // Removed again (when empty) if the extraction fails.
  MadeFolders made;
  made.Make(where);
  // Names has an entry for each stream, empty for one cut short, so that its index matches
  // scan.streams; keys has only the folded names of files to be written.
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
    // Compares with earlier images only, as this image's keys join the set after the loop.
    // Throwing here leaves the set as it was.
    if (written.count(key) != 0) {
      throw JobError("not unpacking " + InputName(image) + ": " + OutputName(names.back()) +
                     " holds a stream of an image scanned before in this run");
    }
    keys.push_back(std::move(key));
    CheckOutputAllowed(names.back(), force);
  }
  // No stream is unpacked over an image of the run, or over another stream.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    plan.Writes(names[i], "the stream at " + OffsetText(scan.streams[i].offset) + " of " +
                              InputName(image) + ", extracted to");
  }
  // All names are known to the plan by now, so a clash is refused before the first stream is
  // written.
  plan.Check();
  plan.RemoveStaleTemporaries(notes);
  // Recorded before the writing starts: if a later stream fails, the files already written stay
  // protected from the images that follow.
  written.insert(keys.begin(), keys.end());
  vokt::platform::TInputFile file;
  if (!file.Open(image)) throw JobError("cannot open " + InputName(image) + " again to extract");
  // Both buffers have the largest size a stream can need, so one pair serves the whole loop.
  Bytes stream(vokt::kMaxPackedSize);
  Bytes plain(vokt::kMaxUnpackedSize);
  for (std::size_t i = 0; i < scan.streams.size(); ++i) {
    const vokt::FoundStream& s = scan.streams[i];
    if (s.cut_short) continue;
    // A failed seek gives -1 and a short read gives fewer bytes than asked; both become CutShort
    // below and end in the same error as a stream that does not decode.
    const std::int64_t got =
        file.SetPosition(s.offset) ? file.Read(stream.data(), s.packed_size) : -1;
    const vokt::Result r =
        got == static_cast<std::int64_t>(s.packed_size)
            ? vokt::Unpack(stream.data(), s.packed_size, plain.data(), plain.size())
            : vokt::Result{vokt::Status::CutShort, 0, 0};
    // The size is compared with the scan's as well, since changed bytes may still decode, but to
    // something else.
    if (!r.ok() || r.written != s.unpacked_size) {
      throw JobError("the stream at " + OffsetText(s.offset) + " of " + InputName(image) +
                     " no longer unpacks: did the file change during the scan?");
    }
    WriteOutput(names[i], plain.data(), r.written, force);
  }
  made.Keep();
  return names;
}

// Each find's length as written (see ScannedImage::written). Decoding
// never reads a final byte that holds only the trailing bit (80), so the
// scan's sizes leave it out; where the byte after a find is 80 and the
// packer that writes the find again byte for byte writes it too, it is the
// stream's own.
std::vector<std::size_t> WrittenLengths(const std::string& image, const ImageScan& scan) {
  // The result has one entry per stream, in the same order; the reports look lengths up by index.
  std::vector<std::size_t> written;
  vokt::platform::TInputFile file;
  const bool open = image != "-" && file.Open(image);  // standard input is read once
  vokt::Codec codec;
  Bytes stream, plain(vokt::kMaxUnpackedSize);
  for (const vokt::FoundStream& s : scan.streams) {
    // The scan's own size goes in first, so every early continue below leaves a valid entry
    // behind.
    written.push_back(s.packed_size);
    // A find marked Valid has no packer to repeat it, so the extra byte could not be proved to
    // belong to it. A stream already at the largest packed size has no room for one more.
    if (!open || s.cut_short || s.confidence == vokt::Confidence::Valid ||
        s.packed_size >= vokt::kMaxPackedSize) {
      continue;
    }
    // Reads one byte past the find. At the very end of the image that read comes up short, and the
    // length stays as scanned.
    stream.resize(s.packed_size + 1);
    if (!file.SetPosition(s.offset) ||
        file.Read(stream.data(), stream.size()) != static_cast<std::int64_t>(stream.size()) ||
        stream.back() != 0x80) {
      continue;
    }
    const vokt::Result u = codec.Unpack(stream.data(), stream.size(), plain.data(), plain.size());
    if (!u.ok()) continue;
    // The same packer that the scan matched has to be used, because the other one may write
    // different bytes for the same data.
    const vokt::PackMode mode = s.confidence == vokt::Confidence::RepacksClassic
                                    ? vokt::PackMode::Greedy
                                    : vokt::PackMode::Smallest;
    Bytes again(vokt::PackBound(u.written));
    const vokt::Result p = codec.Pack(plain.data(), u.written, again.data(), again.size(), mode);
    // With a find of 611 bytes followed by 80, only a repack of exactly 612 equal bytes raises the
    // length to 612, shown as "611+1". The size is compared first, which also keeps std::equal
    // within what was packed.
    if (p.ok() && p.written == stream.size() &&
        std::equal(stream.begin(), stream.end(), again.begin())) {
      written.back() = stream.size();
    }
  }
  return written;
}

// The packed column: "378", or "611+1" for a stream with a final byte
// that holds only the trailing bit.
std::string PackedCell(const vokt::FoundStream& s, std::size_t written) {
  return std::to_string(s.packed_size) + (written > s.packed_size ? "+1" : "");
}

std::string TextReport(const ScannedImage& scanned) {
  const std::string& image = scanned.image;
  const ImageScan& scan = scanned.scan;
  const std::vector<std::string>& extracted = scanned.extracted;
  const std::string& dir = scanned.extracted_into;
  const std::vector<std::size_t>& written = scanned.written;
  std::string text = InputName(image) + ": " + std::to_string(scan.length) + " bytes, ";
  if (scanned.range) {
    text +=
        "from " + OffsetText(scanned.range->start) + " to " + OffsetText(scanned.range->end) + ": ";
  }
  text += scan.streams.empty() ? "no streams\n"
                               : std::to_string(scan.streams.size()) +
                                     (scan.streams.size() == 1 ? " stream\n" : " streams\n");
  if (scanned.header) text += "  header: " + HeaderText(scanned.header) + "\n";
  if (scan.streams.empty()) return text;
  text += "      offset    packed  unpacked   ratio  repacks   confidence\n";
  // The first stream with a final extra byte serves as the example for the line that explains "+1"
  // under the table; one explanation is enough for all.
  const vokt::FoundStream* withTrailingByte = nullptr;
  for (std::size_t i = 0; i < scan.streams.size(); ++i) {
    const vokt::FoundStream& s = scan.streams[i];
    // Falls back to the scan's size where no written length is known.
    const std::size_t length = i < written.size() ? written[i] : s.packed_size;
    if (length > s.packed_size && withTrailingByte == nullptr) withTrailingByte = &s;
    char line[160];
    std::snprintf(line, sizeof line, "  %10s  %8s  %8zu  %6.2f  %-8s  %s",
                  OffsetText(s.offset).c_str(), PackedCell(s, length).c_str(), s.unpacked_size,
                  Ratio(s), RepacksWord(s), ConfidenceWord(s));
    text += line;
    // The parts of varying length are appended to the string rather than formatted into the fixed
    // line buffer.
    if (s.nested) text += "  inside the literal bytes of " + OffsetText(s.outer);
    if (s.cut_short) {
      text += "  cut short: the image ends " + std::to_string(s.missing) + "+ " +
              (s.missing == 1 ? "byte" : "bytes") + " too soon (not unpacked)";
    }
    text += "\n";
  }
  if (withTrailingByte != nullptr) {
    const std::size_t n = withTrailingByte->packed_size;
    text += "  " + std::to_string(n) + "+1: " + StreamSizeText(n, n + 1) + "\n";
  }
  // Streams cut short have an empty name in the list, so they are not counted as unpacked.
  const auto unpacked = static_cast<std::size_t>(std::count_if(
      extracted.begin(), extracted.end(), [](const std::string& n) { return !n.empty(); }));
  // The list is also empty when extraction failed, since Extract threw before returning it; the
  // line is then left out and the note tells why.
  if (!extracted.empty()) {
    text += "  unpacked " + std::to_string(unpacked) + (unpacked == 1 ? " stream" : " streams") +
            " into \"" + dir + "\"\n";
  }
  return text;
}

nlohmann::json JsonReport(const ScannedImage& scanned) {
  const ImageScan& scan = scanned.scan;
  const std::vector<std::string>& extracted = scanned.extracted;
  const std::vector<std::size_t>& written = scanned.written;
  nlohmann::json streams = nlohmann::json::array();
  for (std::size_t i = 0; i < scan.streams.size(); ++i) {
    const vokt::FoundStream& s = scan.streams[i];
    nlohmann::json j{{"offset", s.offset},
                     {"packed_size", s.packed_size},
                     {"packed_size_written", i < written.size() ? written[i] : s.packed_size},
                     {"unpacked_size", s.unpacked_size},
                     {"ratio", Ratio(s)},
                     {"tokens", s.tokens},
                     {"repacks", RepacksWord(s)},
                     {"repacks_classic", s.confidence == vokt::Confidence::RepacksClassic},
                     {"confidence", ConfidenceWord(s)}};
    // The keys "inside", "cut_short", "missing_at_least" and "extracted" appear only where they
    // apply, so a reader must test for them.
    if (s.nested) j["inside"] = s.outer;
    if (s.cut_short) {
      j["cut_short"] = true;
      j["missing_at_least"] = s.missing;
    }
    if (i < extracted.size() && !extracted[i].empty()) j["extracted"] = extracted[i];
    streams.push_back(j);
  }
  // Stays null without --range, so the key itself is present in each image's object.
  nlohmann::json range = nullptr;
  if (scanned.range) range = {{"start", scanned.range->start}, {"end", scanned.range->end}};
  return {{"image", scanned.image},
          {"length", scan.length},
          {"range", range},
          {"image_header", HeaderJson(scanned.header)},
          {"streams", streams}};
}
}  // namespace

ScanResult ScanImages(const ScanRequest& request, Notes& notes, const ScanProgress& progress) {
  // Asked before any scanning, so that a long run does not end in a refusal to overwrite the map.
  if (!request.map.empty()) CheckOutputAllowed(request.map, request.force);
  FilePlan plan;
  for (const std::string& image : request.images) plan.Reads(image, "the image");
  plan.Writes(request.map, "the map");
  plan.WritesInto(request.extract, "the folder of --extract");
  // Stands outside the loop's try: a clash between inputs and outputs ends the whole run, not just
  // one image.
  plan.Check();
  ScanResult result;
  std::set<std::string> written;
  std::vector<MapStrip> strips;
  for (const std::string& image : request.images) {
    try {
      if (const auto warning = InterruptedWarning(image)) notes.push_back(*warning);
      ScannedImage scanned;
      scanned.image = image;
      ImageScan& scan = scanned.scan;
      // Without --range the span covers every offset, and the scan's length sets the real end.
      const MapSpan range = request.range.value_or(MapSpan{0, UINT64_MAX});
      scan = ScanImageFile(
          image, request.options,
          [&](std::uint64_t done, std::uint64_t total) {
            if (progress) progress(image, done, total);
          },
          range.start, range.end);
      if (request.range) {
        // Can be tested only after the scan, which is what gives the image's length.
        if (range.start >= scan.length) {
          throw JobError("--range " + OffsetText(range.start) + "-" + OffsetText(range.end) +
                         " starts at or past the end of " + InputName(image) + " (" +
                         std::to_string(scan.length) + " bytes)");
        }
        // The end is cut to the image: 0x1000-0x9000 on an image of 0x8000 bytes becomes
        // 0x1000-0x8000.
        scanned.range = MapSpan{range.start, std::min(range.end, scan.length)};
        // Only the start decides. A stream that begins just before the end is kept even if it runs
        // past it.
        std::erase_if(scan.streams, [&](const vokt::FoundStream& s) {
          return s.offset < scanned.range->start || s.offset >= scanned.range->end;
        });
      }
      scanned.header = DetectImageHeader(image);
      // The levels compare in order of sureness, so a find at the least level asked for stays.
      std::erase_if(scan.streams, [&](const vokt::FoundStream& s) {
        return vokt::ConfidenceLevelOf(s) < request.least;
      });
      if (request.by_confidence) {
        // Stable, so finds of equal confidence keep the order they had before.
        std::stable_sort(scan.streams.begin(), scan.streams.end(),
                         [](const vokt::FoundStream& a, const vokt::FoundStream& b) {
                           return vokt::ConfidenceLevelOf(a) > vokt::ConfidenceLevelOf(b);
                         });
      }
      // Must follow the filters and the sort, as the lengths are matched to the streams by index.
      scanned.written = WrittenLengths(image, scan);
      // The list is shown even when its streams cannot all be unpacked.
      bool extractFailed = false;
      scanned.extracted_into = request.extract;
      if (!request.extract.empty()) {
        // An inner try, so that a failed extraction still leaves the image in the list, on the map
        // and in the failed names. The outer one takes images that could not be scanned, which are
        // only named as failed.
        try {
          const std::string folder = ImageFolder(image, request.images);
          scanned.extracted =
              Extract(image, scan, request.extract, folder, request.force, written, plan, notes);
          if (!folder.empty()) {
            // Drops the folder's closing separator: "out" and "disc1/" give "out/disc1".
            scanned.extracted_into = request.extract + "/" + folder.substr(0, folder.size() - 1);
          }
        } catch (const JobError& e) {
          notes.push_back(std::string("scan: ") + e.what());
          extractFailed = true;
        }
      }
      // Copies the filtered streams, so the map shows the same finds as the list. This has to be
      // done before scanned is moved into the result.
      MapStrip strip;
      strip.name = image;
      strip.length = scan.length;
      strip.shown = scanned.range;
      strip.streams = scan.streams;
      strip.entropy = scan.entropy;
      strip.zoom = request.map_range;
      strips.push_back(std::move(strip));
      result.images.push_back(std::move(scanned));
      if (extractFailed) result.failed.push_back(image);
    } catch (const JobError& e) {
      notes.push_back(std::string("scan: ") + e.what());
      result.failed.push_back(image);
    }
  }
  // Written even when some images failed, with the strips of the others. An error here is not
  // caught, so the job then ends without a report.
  if (!request.map.empty()) {
    const std::string svg = ScanMapSvg(strips);
    WriteOutput(request.map, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size(),
                request.force);
    result.map_written = true;
  }
  return result;
}

Outcome ScanReport(const ScanRequest& request, const ScanResult& result) {
  Outcome o;
  nlohmann::json images = nlohmann::json::array();
  for (const ScannedImage& s : result.images) {
    images.push_back(JsonReport(s));
    o.text += TextReport(s);
  }
  o.json = {{"images", images}};
  // Present only when an image failed; such an image may also be in "images" if just its
  // extraction went wrong.
  if (!result.failed.empty()) o.json["failed"] = result.failed;
  if (result.map_written) o.text += "map written to " + OutputName(request.map) + "\n";
  o.files_changed = !request.extract.empty() || !request.map.empty();
  // One failed image is enough for status 1, though the others are reported in full.
  o.status = result.failed.empty() ? 0 : 1;
  return o;
}

}  // namespace quorvane
