// The init job and its report (see init_job.h).
#include "quorvane/init_job.h"

#include <algorithm>
#include <filesystem>

#include "platform/folders.h"
#include "quorvane/errors.h"
#include "quorvane/file_plan.h"
#include "quorvane/image_scan.h"
#include "quorvane/inputs.h"
#include "quorvane/insert_steps.h"
#include "quorvane/manifest.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "quorvane/outputs.h"
#include "text/paths.h"

namespace quorvane {

namespace {

// The largest image read whole, as a build reads its base.
constexpr std::size_t kMaxImage = std::size_t{1} << 30;

// The folder the inputs are named in when they are not unpacked now.
constexpr const char* kDefaultInputs = "unpacked";

// A name that was given is used as it stands, "-" included. Otherwise the manifest lands beside
// the image: roms/a.bin gives roms/a.toml.
std::string ManifestFor(const InitRequest& request) {
  if (!request.manifest.empty()) return request.manifest;
  return vokt::ReplaceExtension(request.image, ".toml");
}

// `path` (as the user names it, from the working folder) as the manifest at
// `manifest` names it: relative to the manifest's folder, with "/" between
// names, as the build reads it on every system.
std::string AsSeenFrom(const std::string& manifest, const std::string& path) {
  namespace fs = std::filesystem;
  // With the error code the call does not throw. If the working folder cannot be found, `here` is
  // empty and both paths simply stay as they were named.
  std::error_code failed;
  const fs::path here = fs::current_path(failed);
  // Standard output has no folder, so a dummy file name places the manifest in the working folder.
  // An absolute path replaces `here` when joined to it, so both kinds of name work.
  const fs::path folder =
      (here / vokt::platform::PathFromUtf8(manifest == "-" ? "x" : manifest)).parent_path();
  // Example: in /w, with the manifest out/m.toml and the path roms/a.bin, the folder is /w/out and
  // the target /w/roms/a.bin, which gives ../roms/a.bin. The work is done on the names alone, so
  // the target need not exist yet.
  const fs::path target = (here / vokt::platform::PathFromUtf8(path)).lexically_normal();
  // The result is empty when no relative path leads there, as between two Windows drives; the full
  // target is named then.
  const fs::path relative = target.lexically_relative(folder.lexically_normal());
  const std::u8string text = (relative.empty() ? target : relative).generic_u8string();
  return std::string(text.begin(), text.end());
}

// Packs the stream's bytes again: whether a packer writes the very bytes the
// image holds, which one, and how many bytes it writes.
void Rebuild(StarterStream& s, const Bytes& image, const std::string& name, vokt::Codec& codec,
             Bytes& plain) {
  // At most the longest packed stream, cut at the image's end so that the iterator stays inside
  // it. The window usually runs on past the stream into whatever follows.
  const Bytes at(image.begin() + static_cast<std::ptrdiff_t>(s.found.offset),
                 image.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                     image.size(), s.found.offset + vokt::kMaxPackedSize)));
  // Filled before any comparison, so the caller has the unpacked bytes even of a stream that
  // neither mode writes again.
  plain = DecodeAt(at, name, s.found.offset).plain;
  // Greedy is tried first and the first match ends the search, so `smallest` is set only when the
  // greedy stream differs from the image.
  for (const vokt::PackMode mode : {vokt::PackMode::Greedy, vokt::PackMode::Smallest}) {
    const Bytes packed = PackBytes(codec, plain, mode, name);
    // Compares just the packed length, as the window may hold more. The size test comes first
    // because std::equal would otherwise read past a window cut short by the image's end.
    if (packed.size() <= at.size() && std::equal(packed.begin(), packed.end(), at.begin())) {
      s.rebuilds = true;
      s.smallest = mode == vokt::PackMode::Smallest;
      s.room = packed.size();
      return;
    }
  }
}

nlohmann::json JsonPointer(const vokt::engine::FoundPointer& p) {
  nlohmann::json j{{"at", p.at},
                   {"format", p.reading.format->name},
                   {"base", p.reading.base},
                   {"candidates", p.candidates}};
  // A pointer that belongs to no table has zero entries and gets an explicit null, so the key is
  // present either way.
  if (p.table_entries > 0) {
    j["table"] = {
        {"start", p.table_start}, {"stride", p.table_stride}, {"entries", p.table_entries}};
  } else {
    j["table"] = nullptr;
  }
  return j;
}

}  // namespace

InitResult Init(const InitRequest& request, Notes& notes) {
  if (request.image == "-") {
    throw UsageError("init reads IMAGE more than once: name a file, not standard input");
  }
  InitResult result;
  result.manifest = ManifestFor(request);
  // Refused here, before the scan, so that a long run does not end on an existing manifest.
  CheckOutputAllowed(result.manifest, request.force);
  // Only the image, the manifest and the folder are known at this point. The unpacked files are
  // named after stream offsets, so they join the plan after the scan and it is checked a second
  // time.
  FilePlan plan;
  plan.Reads(request.image, "the image");
  plan.Writes(result.manifest, "the manifest");
  plan.WritesInto(request.unpack, "the folder of --unpack");
  plan.Check();
  if (const auto warning = InterruptedWarning(request.image)) notes.push_back(*warning);

  ImageScan scan = ScanImageFile(request.image, request.options, nullptr);
  const Bytes image = ReadInput(request.image, kMaxImage);
  // The scan and the whole read open the file separately. The scan's offsets are used below as
  // positions in `image`, so a length that no longer agrees ends the run.
  if (image.size() != scan.length) {
    throw JobError(InputName(request.image) + " changed while it was read: run init again");
  }

  StarterManifestParts& parts = result.parts;
  parts.image = request.image;
  parts.image_size = image.size();
  parts.base = AsSeenFrom(result.manifest, request.image);
  parts.output = "build/" + vokt::FileNamePart(request.image);
  const std::string inputs =
      request.unpack.empty() ? ResolveBeside(result.manifest, kDefaultInputs) : request.unpack;
  const std::string fileName = vokt::FileNamePart(request.image);

  vokt::Codec codec;
  // Runs parallel to parts.streams: each accepted stream adds one entry to both, and the writing
  // loop pairs them by index. A stream skipped by the test below must add to neither.
  std::vector<Bytes> plains;
  for (const vokt::FoundStream& f : scan.streams) {
    if (f.nested || f.cut_short || vokt::ConfidenceLevelOf(f) < request.least) continue;
    StarterStream s;
    s.found = f;
    const std::string file = inputs + "/" + UnpackedName(fileName, f.offset);
    s.input = AsSeenFrom(result.manifest, file);
    plains.emplace_back();
    Rebuild(s, image, request.image, codec, plains.back());
    parts.streams.push_back(std::move(s));
  }

  // Also true for an empty list, so the note appears both when no stream was accepted and when
  // none of those accepted can be rebuilt.
  if (std::none_of(parts.streams.begin(), parts.streams.end(),
                   [](const StarterStream& s) { return s.rebuilds; })) {
    notes.push_back("init: " + InputName(request.image) +
                    " holds no stream a packer writes again: the manifest has none to build "
                    "until you add a [[stream]]");
  }
  // Kept in the order of parts.streams, because the `stream` of a found pointer is used as an
  // index into that list by the report.
  std::vector<vokt::engine::KnownStream> known;
  for (const StarterStream& s : parts.streams) {
    // The longer of the two lengths counts as the stream's extent: with 100 bytes found and 101
    // written by the packer, 101 are taken. For a stream that is not rebuilt, the scan's length
    // keeps the extent from falling short.
    known.push_back({s.found.offset, std::max<std::uint64_t>(s.room, s.found.packed_size)});
  }
  parts.search = vokt::engine::FindPointers(
      image, known, vokt::engine::LikelyReadings(image.size(), request.bases));
  // Half-open ranges of bytes in use, streams and pointers alike, for the search for free space. A
  // pointer 3 bytes wide at 0x100 gives 0x100 to 0x103.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> busy;
  for (const vokt::engine::KnownStream& k : known) busy.emplace_back(k.offset, k.offset + k.length);
  for (const vokt::engine::FoundPointer& p : parts.search.pointers) {
    busy.emplace_back(p.at, p.at + p.reading.format->width);
  }
  parts.free = FindFillRuns(image, std::move(busy), request.min_free);

  parts.inputs_written = !request.unpack.empty();
  std::vector<std::string> names;
  if (!parts.inputs_written) {
    parts.unpack_hint = "quorvane init " + request.image + " -o " + result.manifest + " --unpack " +
                        inputs + " writes them.";
  } else {
    // Every output is checked before the first is written, so an existing file met without force
    // stops the run with no stream unpacked. `names` gets the same order as `plains`.
    for (std::size_t i = 0; i < parts.streams.size(); ++i) {
      names.push_back(request.unpack + "/" + UnpackedName(fileName, parts.streams[i].found.offset));
      CheckOutputAllowed(names.back(), request.force);
      plan.Writes(names.back(), "the stream at " + OffsetText(parts.streams[i].found.offset) +
                                    " of " + InputName(request.image) + ", unpacked to");
    }
    plan.Check();
  }
  // Comes after the last check, so a refused plan removes nothing.
  plan.RemoveStaleTemporaries(notes);
  // Removed again (when empty) if the run fails before the manifest is
  // written.
  MadeFolders made;
  if (parts.inputs_written) made.Make(request.unpack);
  // The streams go out before the manifest, so a manifest that was written names inputs that are
  // already there. `names` is empty when no folder was given, and the loop then does nothing.
  for (std::size_t i = 0; i < names.size(); ++i) {
    WriteOutput(names[i], plains[i].data(), plains[i].size(), request.force);
    ++result.unpacked;
  }
  const std::string text = StarterManifestText(parts);
  if (result.manifest != "-") made.MakeFor(result.manifest);
  WriteOutput(result.manifest, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
              request.force);
  // Must follow the last write: until this call, a failure removes the new folders that are empty.
  made.Keep();
  return result;
}

Outcome InitReport(const InitRequest& request, const InitResult& result) {
  const StarterManifestParts& parts = result.parts;
  Outcome o;
  // A manifest on standard output changes no file by itself, but streams unpacked in the same run
  // do.
  o.files_changed = result.manifest != "-" || result.unpacked > 0;
  o.success_line = true;
  const auto rebuilt =
      static_cast<std::size_t>(std::count_if(parts.streams.begin(), parts.streams.end(),
                                             [](const StarterStream& s) { return s.rebuilds; }));
  const auto plural = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // With the manifest on standard output the text stays empty; the JSON below is filled in both
  // cases.
  if (result.manifest != "-") {
    o.text = "wrote the starter manifest " + OutputName(result.manifest) + " for " +
             InputName(request.image) + ": " + plural(rebuilt, "stream", "streams") + ", " +
             PointerCounts(parts.search) + ", " +
             plural(parts.free.size(), "free range", "free ranges") + " to confirm";
    // The first count covers the streams that can be rebuilt and this one the rest: of 5 listed
    // with 3 rebuilt, the line says "3 streams" and later "2 streams left out".
    if (rebuilt < parts.streams.size()) {
      o.text += "; " + plural(parts.streams.size() - rebuilt, "stream", "streams") +
                " left out (no packer writes it again byte for byte)";
    }
    if (!parts.search.doubtful.empty()) {
      o.text += "; " + plural(parts.search.doubtful.size(), "doubtful match", "doubtful matches") +
                " left out";
    }
    if (!request.unpack.empty()) {
      o.text += "; " + plural(result.unpacked, "stream", "streams") + " unpacked into \"" +
                request.unpack + "\"";
    }
    o.text += "\n";
  }
  nlohmann::json streams = nlohmann::json::array();
  // Goes through all listed streams, including those that no packer writes again. Such a stream
  // has the mode "none", and its `smallest` is not consulted.
  for (std::size_t i = 0; i < parts.streams.size(); ++i) {
    const StarterStream& s = parts.streams[i];
    nlohmann::json pointers = nlohmann::json::array();
    for (const auto& p : parts.search.pointers) {
      if (p.stream == i) pointers.push_back(JsonPointer(p));
    }
    streams.push_back({{"offset", s.found.offset},
                       {"packed_size", s.found.packed_size},
                       {"input", s.input},
                       {"rebuilds", s.rebuilds},
                       {"mode", !s.rebuilds  ? "none"
                                : s.smallest ? "smallest"
                                             : "greedy"},
                       {"pointers", pointers}});
  }
  nlohmann::json doubtful = nlohmann::json::array();
  for (const auto& p : parts.search.doubtful) {
    nlohmann::json j = JsonPointer(p);
    // These entries stand outside the stream objects, so each names its stream by offset instead
    // of by its index in the list.
    j["stream"] = parts.streams[p.stream].found.offset;
    doubtful.push_back(j);
  }
  nlohmann::json freeRanges = nlohmann::json::array();
  for (const FillRun& f : parts.free) {
    freeRanges.push_back({{"start", f.start}, {"end", f.end}, {"fill", f.fill}});
  }
  o.json = {{"image", request.image},        {"length", parts.image_size},
            {"manifest", result.manifest},   {"streams", streams},
            {"tables", parts.search.tables}, {"doubtful", doubtful},
            {"chance", parts.search.chance}, {"free", freeRanges},
            {"unpacked", result.unpacked}};
  return o;
}

}  // namespace quorvane
