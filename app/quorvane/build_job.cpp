// The build job: every stream of a manifest put into a new image in one run
// (the command line is build.cpp): the step of a translation or a mod that
// is otherwise an insert per stream, a search for
// free space for those that grew, and a hex editor for their pointers.
//
// The run goes in stages, and each stage starts only when the one before it
// has found nothing wrong:
//   1. the manifest is read and held against the base image and the inputs
//      (manifest.h); every problem is shown with its line, exit status 2;
//      then the file plan of the run (file_plan.h): no output is an input,
//      the manifest or another output, the manifest's outputs lie inside its
//      folder, and every name the depfile will hold can be read back;
//   2. the streams are packed, several at once, each in its mode ("auto":
//      greedy when that fits the room, else smallest), or taken from the
//      pack cache;
//   3. they are placed (placement.h): those that fit stay, the others move
//      into free space; when some fit nowhere, a table says by how much,
//      and what the smallest mode would give;
//   4. the new image is made in memory and verified (build_image.h), and
//      the patch of the change, if asked, made and checked; then the image,
//      the patch and the depfile are written under temporaries and committed
//      as a group (output_group.h), in that order, the image read back
//      before the patch and the depfile take their names; then the new
//      cache entries;
//   5. the report: a table, or JSON.
// Nothing is written before stage 4 has verified the image (the pack cache
// included, which gets the new streams last), and nothing at all with
// --dry-run.
#include "quorvane/build_job.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/insert_plan.h"
#include "platform/platform.h"
#include "quorvane/build_image.h"
#include "quorvane/build_text.h"
#include "quorvane/common.h"
#include "quorvane/depfile.h"
#include "quorvane/file_plan.h"
#include "quorvane/output_group.h"
#include "quorvane/pack_cache.h"
#include "quorvane/parallel.h"
#include "quorvane/report.h"
#include "codec/patch/patch_core.h"

namespace quorvane {

namespace {
// The base image is held in memory, with the new one beside it.
constexpr std::size_t kMaxImage = std::size_t{1} << 30;
constexpr std::size_t kMaxManifest = 16u << 20;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Padded(std::string text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// A table with one header line: numbers right-aligned, words (the columns
// named in `words`) left-aligned.
std::string Table(const std::vector<std::vector<std::string>>& rows,
                  const std::vector<std::string>& words = {"stream", "mode"}) {
  std::vector<std::size_t> width;
  for (const auto& row : rows) {
    width.resize(std::max(width.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) line += "  ";
      const bool word = std::find(words.begin(), words.end(), rows[0][c]) != words.end();
      line += Padded(row[c], width[c], !word);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// Whether the file holds exactly these bytes, read a piece at a time.
bool ReadsBackAs(const std::string& path, const Bytes& bytes) {
  vokt::platform::TInputFile file;
  if (!file.Open(path) || file.Length() != static_cast<std::int64_t>(bytes.size())) return false;
  Bytes piece(std::min<std::size_t>(bytes.size(), 1u << 20));
  for (std::size_t at = 0; at < bytes.size(); at += piece.size()) {
    const std::size_t n = std::min(piece.size(), bytes.size() - at);
    if (file.Read(piece.data(), n) != static_cast<std::int64_t>(n) ||
        std::memcmp(piece.data(), bytes.data() + at, n) != 0) {
      return false;
    }
  }
  return true;
}

// The family of the manifest's checksum, held against the base image: a
// named family must have its header there, "auto" finds one.
void ResolveChecksum(Manifest& m, const Bytes& base, std::vector<Problem>& problems) {
  using namespace vokt::engine;
  if (m.checksum.empty()) return;
  const std::string choices = HeaderFamilyNames();
  if (m.checksum == "auto") {
    if (const std::optional<HeaderState> found = DetectHeader(base.data(), base.size())) {
      m.header = found->family;
    } else {
      problems.push_back({m.checksum_line,
                          "checksum = \"auto\" finds no known header in the base "
                          "image: name its family (" +
                              choices + ")"});
    }
    return;
  }
  const std::optional<HeaderFamily> family = HeaderFamilyFromName(m.checksum);
  if (family && ReadHeader(*family, base.data(), base.size())) {
    m.header = family;
  } else if (family) {
    problems.push_back({m.checksum_line, "the base image has no " + m.checksum + " header (" +
                                             HeaderFamilyTitle(*family) +
                                             "): check \"checksum\" (" + choices + ", auto)"});
  }
}

// The sums are written last: a room, a free range or a pointer on their
// bytes would have them written over, or write over them.
void CheckChecksumPlace(const Manifest& m, const Bytes& base, std::vector<Problem>& problems) {
  using namespace vokt::engine;
  if (!m.header) return;
  const std::optional<HeaderState> header = ReadHeader(*m.header, base.data(), base.size());
  if (!header) return;
  for (const HeaderSum& sum : header->sums) {
    const auto on = [&](std::uint64_t start, std::uint64_t end) {
      return sum.at < end && start < sum.at + sum.width;
    };
    std::string what;
    for (const FreeRange& f : m.free) {
      if (on(f.start, f.end)) what = "the free range at line " + std::to_string(f.line);
    }
    for (const ManifestStream& s : m.streams) {
      if (s.room && on(s.offset, s.offset + *s.room)) {
        what = "the room of stream " + Quoted(s.name) + " (line " + std::to_string(s.line) + ")";
      }
      for (const ManifestPointer& p : s.pointers) {
        if (p.format != nullptr && on(p.at, p.at + p.format->width)) {
          what = "the pointer at line " + std::to_string(p.line);
        }
      }
    }
    if (!what.empty()) {
      problems.push_back({m.checksum_line, std::string("the ") + HeaderFamilyName(*m.header) +
                                               " header's " + sum.name + " at " +
                                               OffsetText(sum.at) + " lies in " + what});
    }
  }
}

// Stage 1. The manifest and the base image, checked; the problems.
struct Checked {
  Manifest manifest;
  Bytes base;
  std::vector<Problem> problems;
  std::vector<std::optional<Bytes>> blocks;  // the encoded scripts, by stream
  // The rooms the checks found, for the next build (reads `base`).
  std::optional<RoomCache> rooms;
};

// The cache folder: --cache, else quorvane-cache beside the output; empty
// with --no-cache.
std::string CacheFolder(const BuildRequest& o, const Manifest& m) {
  if (o.no_cache) return {};
  if (!o.cache.empty()) return o.cache;
  const std::size_t slash = m.output.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : m.output.substr(0, slash + 1)) +
         "quorvane-cache";
}

Checked ReadAndCheck(const BuildRequest& o, unsigned threads) {
  const std::string& path = o.manifest;
  Checked c;
  Bytes text;
  try {
    text = ReadInput(path, kMaxManifest);
  } catch (const JobError& e) {
    // Exit status 1, as for any other input that cannot be read.
    throw JobError(std::string("the manifest: ") + e.what());
  }
  c.manifest = ParseManifest(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), path, c.problems);
  Manifest& m = c.manifest;
  bool haveBase = false;
  if (!m.base.empty()) {
    if (vokt::platform::FileSizeByName(m.base) < 0) {
      c.problems.push_back(
          {m.base_line, "the base image " + Quoted(m.base) + " is missing (or is not a file)"});
    } else {
      try {
        c.base = ReadInput(m.base, kMaxImage);
        haveBase = true;
      } catch (const JobError& e) {
        c.problems.push_back({m.base_line, std::string("the base image: ") + e.what()});
      }
    }
  }
  if (!m.patch.empty()) {
    if (!vokt::patch_core::FormatFromName(m.patch)) {
      c.problems.push_back({m.patch_line, "the patch " + Quoted(m.patch) +
                                              " must end in .bps or .ips, which says its format"});
    }
  }
  if (haveBase) {
    BuildFiles files;
    files.base = c.base.data();
    files.base_size = c.base.size();
    files.input_size = [](const std::string& p) { return vokt::platform::FileSizeByName(p); };
    files.threads = threads;
    std::vector<std::uint64_t> offsets;
    for (const ManifestStream& s : m.streams) {
      if (!s.room) offsets.push_back(s.offset);
    }
    RoomCache& rooms = c.rooms.emplace(CacheFolder(o, m), c.base.data(), c.base.size(), offsets);
    files.known_room = [&rooms](std::uint64_t offset) { return rooms.Known(offset); };
    files.found_room = [&rooms](std::uint64_t offset, std::size_t length) {
      rooms.Found(offset, length);
    };
    CheckManifest(m, files, c.problems);
    ResolveChecksum(m, c.base, c.problems);
    CheckChecksumPlace(m, c.base, c.problems);
    c.blocks = EncodeScripts(m, c.base, c.problems);
  }
  c.blocks.resize(m.streams.size());
  std::stable_sort(c.problems.begin(), c.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return c;
}

// Streams packed anew, for the cache once the build is done.
using FreshStreams = std::vector<std::pair<vokt::PackMode, PackCache::Entry>>;

// Stage 2, for one stream: its input packed in its mode, from the cache
// when it is there. JobError naming the input when it cannot be read.
// A text stream packs its encoded script, `block`.
BuiltStream PackStream(vokt::Codec& codec, const ManifestStream& s, ModeChoice choice,
                       const PackCache& cache, FreshStreams& fresh,
                       const std::optional<Bytes>& block) {
  BuiltStream b;
  b.plain = block ? *block : ReadPlainInput(s.input);
  b.at = s.offset;
  // The mode is the engine's choice (engine/insert_plan.h).
  const vokt::engine::Packer pack = [&](vokt::PackMode mode, vokt::engine::PackedStream& out) {
    out.mode = mode;
    if (std::optional<PackCache::Entry> found = cache.Find(b.plain, mode)) {
      out.stream = std::move(found->stream);
      out.needed = found->needed;
      b.from_cache = true;
      b.verified = found->verified;
    } else {
      out.stream = PackBytes(codec, b.plain, mode, s.input);
      out.needed = ReadLength(out.stream);
      b.from_cache = false;
      b.verified = false;
      if (cache.enabled()) fresh.push_back({mode, {out.stream, out.needed}});
    }
    return vokt::Status::Ok;
  };
  vokt::engine::PackedStream chosen;
  (void)vokt::engine::ChooseStream(choice, *s.room, pack, chosen);
  b.stream = std::move(chosen.stream);
  b.needed = chosen.needed;
  b.mode = chosen.mode;
  return b;
}

// Every path the run names and the part it plays, checked before any work
// (see file_plan.h); and every name the depfile will hold, checked that make
// and ninja can read it back.
void PlanFiles(const BuildRequest& o, const Manifest& m, const std::string& cacheFolder,
               Notes& notes) {
  if (!o.allow_outside) {
    for (const auto& [outside, what, path] : {std::tuple{m.output_outside, "the output", m.output},
                                              std::tuple{m.patch_outside, "the patch", m.patch}}) {
      if (outside) {
        throw UsageError(std::string(what) + " " + Quoted(path) +
                         " lies outside the manifest's folder: a manifest writes only inside its "
                         "folder, unless --allow-outside is given");
      }
    }
  }
  FilePlan plan;
  plan.Reads(o.manifest, "the manifest");
  plan.Reads(m.base, "the base image");
  for (const ManifestStream& s : m.streams) {
    plan.Reads(s.input, "the input of stream " + Quoted(s.name));
    if (s.text) plan.Reads(s.text->table, "the table of stream " + Quoted(s.name));
  }
  plan.Writes(m.output, "the output");
  plan.Writes(m.patch, "the patch");
  plan.Writes(o.depfile, "the depfile");
  plan.WritesInto(cacheFolder, "the cache folder");
  plan.Check();
  if (!o.depfile.empty()) {
    std::vector<std::string> names{m.output, m.patch, o.manifest, m.base};
    for (const ManifestStream& s : m.streams) {
      names.push_back(s.input);
      if (s.text) names.push_back(s.text->table);
    }
    for (const std::string& name : names) {
      if (name.empty()) continue;
      if (const std::optional<std::string> fault = DepfileFault(name)) {
        throw UsageError("the depfile cannot name " + Quoted(name) + ": " + *fault +
                         "; rename it, or build without --depfile");
      }
    }
  }
  if (!o.dry_run) plan.RemoveStaleTemporaries(notes);
}

}  // namespace

BuildResult Build(const BuildRequest& request, Notes& notes) {
  const BuildRequest* o = &request;
  if (o->manifest == "-")
    throw UsageError("the manifest must be a file: its paths are relative to it");
  if (o->no_cache && !o->cache.empty()) throw UsageError("--cache and --no-cache together");
  RefuseJsonBesideData(o->json, o->depfile == "-", "the make rule (--depfile -)");
  const unsigned threads = o->threads;
  BuildResult result;
  Checked c = ReadAndCheck(*o, threads);
  result.manifest = c.manifest;
  if (!c.problems.empty()) {
    result.problems = std::move(c.problems);
    return result;
  }
  const Manifest& m = result.manifest;
  RefuseJsonBesideData(o->json, m.output == "-", "the image (output = \"-\")");

  const std::string cacheFolder = CacheFolder(*o, m);
  PlanFiles(*o, m, cacheFolder, notes);
  const PackCache cache(cacheFolder);

  // Stage 2.
  const std::size_t n = m.streams.size();
  std::vector<BuiltStream>& built = result.built;
  built.resize(n);
  std::vector<std::string> errors(n);
  std::vector<FreshStreams> fresh(n);
  ForEachInParallel<vokt::Codec>(n, threads, [&](vokt::Codec& codec, std::size_t i) {
    const ManifestStream& s = m.streams[i];
    try {
      built[i] = PackStream(codec, s, s.mode.value_or(m.mode), cache, fresh[i], c.blocks[i]);
    } catch (const JobError& e) {
      errors[i] = e.what();
    } catch (const std::bad_alloc&) {
      errors[i] = InputName(s.input) + ": out of memory";
    }
  });
  std::size_t failed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (errors[i].empty()) continue;
    notes.push_back("build: stream " + Quoted(m.streams[i].name) + ": " + errors[i]);
    ++failed;
  }
  if (failed != 0) {
    throw JobError(std::to_string(failed) + " of " + std::to_string(n) +
                   " inputs could not be packed; nothing was written");
  }

  // Stage 3.
  const PlacementResult placed = PlaceBuild(m, built);
  std::uint64_t freeLeft = 0, largestLeft = 0;
  for (const ByteRange& r : placed.left) {
    freeLeft += r.size();
    largestLeft = std::max(largestLeft, r.size());
  }
  std::vector<std::size_t> unplaced;
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed.at[i]) unplaced.push_back(i);
  }

  result.free_left = freeLeft;
  result.largest_left = largestLeft;
  if (!unplaced.empty()) {
    // What the smallest mode would give each greedy stream that fits nowhere.
    vokt::Codec codec;
    for (const std::size_t i : unplaced) {
      const BuiltStream& b = built[i];
      result.smallest.push_back(
          b.mode == vokt::PackMode::Greedy
              ? std::optional<std::size_t>(
                    PackBytes(codec, b.plain, vokt::PackMode::Smallest, m.streams[i].input).size())
              : std::nullopt);
    }
    for (const std::size_t i : unplaced) result.fits_unaligned.push_back(placed.fits_unaligned[i]);
    result.unplaced = std::move(unplaced);
    return result;
  }

  // Stage 4.
  const Bytes image = AssembleImage(m, c.base, built);
  if (m.header) result.header = vokt::engine::ReadHeader(*m.header, image.data(), image.size());
  const std::vector<std::string> wrong = VerifyImage(m, c.base, image, built, threads);
  if (!wrong.empty()) {
    for (const std::string& w : wrong) notes.push_back("build: " + w);
    bool cached = false;
    for (const BuiltStream& b : built) cached = cached || b.from_cache;
    throw JobError(std::string("the new image failed its check; nothing was written") +
                   (cached ? " (streams came from the cache " + Quoted(cache.folder()) +
                                 ": remove it and build again)"
                           : " (please report this)"));
  }
  // The patch is made before anything is written (an IPS patch cannot
  // reach past 0x100FFFD), and checked: applied to the base, it must give the
  // image.
  Bytes patch;
  if (!m.patch.empty()) {
    try {
      vokt::patch_core::CreateOptions options;
      options.format = *vokt::patch_core::FormatFromName(m.patch);
      patch = vokt::patch_core::Create(c.base, image, options);
      if (vokt::patch_core::Apply(c.base, patch) != image) {
        throw JobError("the patch made for " + Quoted(m.patch) +
                       " does not give the new image; nothing was written (please report this)");
      }
    } catch (const vokt::patch_core::Error& e) {
      throw JobError("cannot make the patch " + Quoted(m.patch) + ": " + e.what() +
                     "; nothing was written");
    }
  }
  if (!o->dry_run) {
    // The outputs take their names in this order: the image, then the
    // patch, then the depfile, so that a run stopped part way never leaves
    // a patch or a depfile newer than the image it is about. The depfile
    // names the image and the patch as targets, and make rebuilds while
    // either of them is older than an input.
    // An image for standard output ("output = \"-\"") goes there first,
    // alone: it cannot be read back, and no report follows it.
    OutputGroup outputs;
    const bool imageInGroup = m.output != "-";
    if (imageInGroup) {
      outputs.Add(m.output, image.data(), image.size());
    } else {
      WriteOutput("-", image.data(), image.size(), true);
    }
    if (!m.patch.empty()) outputs.Add(m.patch, patch.data(), patch.size());
    std::string rule;
    if (!o->depfile.empty()) {
      std::vector<std::string> targets{m.output}, inputs{o->manifest, m.base};
      if (!m.patch.empty()) targets.push_back(m.patch);
      for (const ManifestStream& s : m.streams) {
        inputs.push_back(s.input);
        if (s.text) inputs.push_back(s.text->table);
      }
      rule = DepfileRule(targets, inputs);
      if (o->depfile != "-") {
        outputs.Add(o->depfile, reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size());
      }
    }
    outputs.Commit([&](std::size_t done) {
      // The image, read back before anything names it as made.
      if (done == 0 && imageInGroup && !ReadsBackAs(m.output, image)) {
        throw JobError(OutputName(m.output) +
                       " was written but does not read back as written: do not use it (the "
                       "patch and the depfile were left as they were)");
      }
    });
    if (o->depfile == "-") {
      WriteOutput("-", reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size(), true);
    }
    // Kept only now, so that a build that stops writes nothing at all. The
    // streams the image holds passed its check: their entries are stored
    // marked verified, and so again are those that came from the cache
    // without the mark. (A stream packed but not chosen was never checked.)
    std::atomic<std::size_t> unstored{0};
    ForEachInParallel<int>(n, threads, [&](int&, std::size_t i) {
      const BuiltStream& b = built[i];
      for (auto [mode, entry] : fresh[i]) {
        entry.verified = mode == b.mode;
        if (!cache.Store(b.plain, mode, entry)) ++unstored;
      }
      if (b.from_cache && !b.verified &&
          !cache.Store(b.plain, b.mode, {b.stream, b.needed, true})) {
        ++unstored;
      }
    });
    // The base's rooms: a folder that cannot take them only costs the next
    // build their decoding.
    if (c.rooms) (void)c.rooms->Store();
    if (unstored != 0) {
      notes.push_back("build: " + std::to_string(unstored.load()) +
                      " packed streams could not be kept in " + Quoted(cache.folder()) +
                      "; the next build packs them again");
    }
  }

  result.patch_size = patch.size();
  return result;
}

Outcome BuildReport(const BuildRequest& request, const BuildResult& r) {
  const BuildRequest* o = &request;
  const Manifest& m = r.manifest;
  Outcome out;
  if (!r.problems.empty()) {
    nlohmann::json pj{
        {"manifest", o->manifest}, {"ok", false}, {"problems", nlohmann::json::array()}};
    for (const Problem& p : r.problems) {
      nlohmann::json pjson{{"line", p.line}, {"text", p.text}};
      if (p.column != 0) pjson["column"] = p.column;
      pj["problems"].push_back(pjson);
      out.notes.push_back(
          "build: " + Quoted(o->manifest) + (p.line != 0 ? " line " + std::to_string(p.line) : "") +
          (p.column != 0 ? " column " + std::to_string(p.column) : "") + ": " + p.text);
    }
    out.notes.push_back("build: " + std::to_string(r.problems.size()) +
                        (r.problems.size() == 1 ? " problem" : " problems") + " in " +
                        Quoted(o->manifest) + "; nothing was written");
    out.json = pj;
    out.status = 2;
    return out;
  }
  const std::vector<BuiltStream>& built = r.built;
  const std::size_t n = m.streams.size();
  const std::uint64_t freeLeft = r.free_left;
  nlohmann::json j{{"manifest", o->manifest},  {"base", m.base},
                   {"output", m.output},       {"dry_run", o->dry_run},
                   {"free_left", r.free_left}, {"largest_free_left", r.largest_left}};
  if (!r.unplaced.empty()) {
    std::vector<std::vector<std::string>> rows{
        {"stream", "packed", "room", "over", "mode", "smallest", "saves", "align"}};
    j["ok"] = false;
    j["unplaced"] = nlohmann::json::array();
    for (std::size_t k = 0; k < r.unplaced.size(); ++k) {
      const std::size_t i = r.unplaced[k];
      const ManifestStream& s = m.streams[i];
      const BuiltStream& b = built[i];
      nlohmann::json u{{"name", s.name},
                       {"line", s.line},
                       {"packed", b.stream.size()},
                       {"room", *s.room},
                       {"over", b.needed - *s.room},
                       {"mode", ModeName(b.mode)}};
      std::string smallest = "-", saves = "-";
      if (const std::optional<std::size_t> size = r.smallest[k]) {
        u["smallest"] = *size;
        u["smallest_saves"] = b.stream.size() - *size;
        smallest = std::to_string(*size);
        saves = std::to_string(b.stream.size() - *size);
      }
      // A stream that fits only without its alignment's padding says so.
      const std::uint64_t align = AlignOf(m, s);
      const bool unaligned = r.fits_unaligned[k];
      u["align"] = align;
      u["fits_unaligned"] = unaligned;
      j["unplaced"].push_back(u);
      rows.push_back({s.name, std::to_string(b.stream.size()), std::to_string(*s.room),
                      std::to_string(b.needed - *s.room), ModeName(b.mode), smallest, saves,
                      std::to_string(align) + (unaligned ? " (fits unaligned)" : "")});
    }
    std::string text = Table(rows, {"stream", "mode", "align"});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      out.notes.push_back("build: " + text.substr(start, end - start));
      start = end + 1;
    }
    // The smallest mode is suggested only where it would change something:
    // for streams packed greedy.
    const bool anyGreedy = std::any_of(r.smallest.begin(), r.smallest.end(),
                                       [](const std::optional<std::size_t>& s) { return s; });
    const std::string error =
        std::to_string(r.unplaced.size()) + " of " + std::to_string(n) +
        " streams fit neither their room nor the free space left (the largest piece left: " +
        std::to_string(r.largest_left) + " bytes); nothing was written. " +
        (anyGreedy ? "Free more space, or use mode = \"smallest\""
                   : "Free more space (they are already packed smallest)");
    out.notes.push_back("build: " + error);
    j["error"] = error;
    out.json = j;
    out.status = 1;
    return out;
  }

  // Stage 5.
  std::size_t moved = 0, pointers = 0, fromCache = 0;
  std::vector<std::vector<std::string>> rows{
      {"stream", "old offset", "new offset", "room", "packed", "mode", "slack"}};
  j["ok"] = true;
  j["streams"] = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    const ManifestStream& s = m.streams[i];
    const BuiltStream& b = built[i];
    const bool stays = Stays(s, b);
    const std::size_t written = WrittenLength(s, b);
    moved += stays ? 0 : 1;
    pointers += s.pointers.size();
    fromCache += b.from_cache ? 1 : 0;
    nlohmann::json row{{"name", s.name},
                       {"input", s.input},
                       {"old_offset", s.offset},
                       {"new_offset", b.at},
                       {"room", *s.room},
                       {"packed", written},
                       {"mode", ModeName(b.mode)},
                       {"moved", !stays},
                       {"from_cache", b.from_cache},
                       {"pointers", s.pointers.size()}};
    row["slack"] = stays ? nlohmann::json(*s.room - written) : nlohmann::json(nullptr);
    j["streams"].push_back(row);
    rows.push_back({s.name, OffsetText(s.offset), OffsetText(b.at), std::to_string(*s.room),
                    std::to_string(written), ModeName(b.mode),
                    stays ? std::to_string(*s.room - written) : "moved"});
  }
  j["moved"] = moved;
  j["pointers"] = pointers;
  j["from_cache"] = fromCache;
  j["patch"] = m.patch.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.patch);
  if (!m.patch.empty()) j["patch_size"] = r.patch_size;
  j["checksum"] = nullptr;
  if (r.header) {
    nlohmann::json sums = nlohmann::json::array();
    for (const vokt::engine::HeaderSum& sum : r.header->sums) {
      sums.push_back({{"name", sum.name}, {"at", sum.at}, {"value", sum.computed}});
    }
    j["checksum"] = {{"family", vokt::engine::HeaderFamilyName(r.header->family)}, {"sums", sums}};
  }
  out.json = j;
  std::string text = Table(rows);
  text += o->dry_run ? "would build " : "built ";
  text += OutputName(m.output) + " from " + InputName(m.base) + ": " + std::to_string(n) +
          (n == 1 ? " stream, " : " streams, ") + std::to_string(moved) + " moved, " +
          std::to_string(pointers) + (pointers == 1 ? " pointer" : " pointers") + " set; " +
          std::to_string(n - fromCache) + " packed, " + std::to_string(fromCache) +
          " from the cache; " + std::to_string(freeLeft) + " bytes of free space left";
  if (!m.patch.empty()) {
    text += std::string("; ") + (o->dry_run ? "a patch of " : "the patch ") + OutputName(m.patch) +
            " (" + std::to_string(r.patch_size) + " bytes)" + (o->dry_run ? "" : " written");
  }
  if (r.header) {
    text += std::string("; the ") + vokt::engine::HeaderFamilyName(r.header->family) +
            " header's " + (r.header->sums.size() == 1 ? "checksum" : "checksums");
    for (std::size_t k = 0; k < r.header->sums.size(); ++k) {
      const vokt::engine::HeaderSum& sum = r.header->sums[k];
      text += std::string(k == 0 ? " " : ", ") + sum.name + " " + OffsetText(sum.computed);
    }
    text += o->dry_run ? "" : " set";
  }
  text += o->dry_run ? " (dry run: nothing written)\n" : "\n";
  // The image took standard output: no report goes after it.
  if (m.output != "-" || o->dry_run) out.text = text;
  // Once the image is written, a report that cannot be printed does not
  // make the run a failure.
  out.files_changed = !o->dry_run;
  out.success_line = !o->dry_run;
  return out;
}

}  // namespace quorvane
