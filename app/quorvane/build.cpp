// quorvane build MANIFEST [-j N] [--dry-run] [--json] [--depfile FILE]
//                         [--cache DIR | --no-cache]
// puts every stream of a manifest into a new image in one run: the step of a
// translation or a mod that is otherwise an insert per stream, a search for
// free space for those that grew, and a hex editor for their pointers.
//
// The run goes in stages, and each stage starts only when the one before it
// has found nothing wrong:
//   1. the manifest is read and held against the base image and the inputs
//      (manifest.h); every problem is shown with its line, exit status 2;
//   2. the streams are packed, several at once, each in its mode ("auto":
//      greedy when that fits the room, else smallest), or taken from the
//      pack cache;
//   3. they are placed (placement.h): those that fit stay, the others move
//      into free space; when some fit nowhere, a table says by how much,
//      and what the smallest mode would give;
//   4. the new image is made in memory and verified (build_image.h), and
//      the patch of the change, if asked, made and checked; then the image
//      is written through the no-loss output layer (the base is only read),
//      read back and compared; then the patch and the depfile;
//   5. the report: a table, or JSON.
// Nothing is written before stage 4 has verified the image (the pack cache
// included, which gets the new streams last), and nothing at all with
// --dry-run.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/platform.h"
#include "quorvane/build_image.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/json_report.h"
#include "quorvane/report.h"
#include "quorvane/manifest.h"
#include "quorvane/build_text.h"
#include "quorvane/pack_cache.h"
#include "vokt/patch.hpp"
#include "quorvane/parallel.h"

namespace quorvane {

namespace {
// The base image is held in memory, with the new one beside it.
constexpr std::size_t kMaxImage = std::size_t{1} << 30;
constexpr std::size_t kMaxManifest = 16u << 20;

struct BuildOptions {
  std::string manifest;
  unsigned jobs = 0;
  bool dryRun = false;
  bool json = false;
  std::string depfile;
  std::string cache;
  bool noCache = false;
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code e;
  const auto pa = std::filesystem::path(std::u8string(a.begin(), a.end()));
  const auto pb = std::filesystem::path(std::u8string(b.begin(), b.end()));
  return std::filesystem::equivalent(pa, pb, e) && !e;
}

// A name as make reads it in a rule: blanks, '#' and '\' before them
// escaped, '$' doubled.
std::string MakeEscaped(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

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

// Stage 1. The manifest and the base image, checked; the problems.
struct Checked {
  Manifest manifest;
  Bytes base;
  std::vector<Problem> problems;
  std::vector<std::optional<Bytes>> blocks;  // the encoded scripts, by stream
};

Checked ReadAndCheck(const std::string& path, unsigned threads) {
  Checked c;
  Bytes text;
  try {
    text = ReadInput(path, kMaxManifest);
  } catch (const JobError& e) {
    throw UsageError(std::string("the manifest: ") + e.what());
  }
  c.manifest = ParseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                             path, c.problems);
  Manifest& m = c.manifest;
  bool haveBase = false;
  if (!m.base.empty()) {
    if (vokt::platform::FileSizeByName(m.base) < 0) {
      c.problems.push_back({m.base_line, "the base image " + Quoted(m.base) +
                                             " is missing (or is not a file)"});
    } else {
      try {
        c.base = ReadInput(m.base, kMaxImage);
        haveBase = true;
      } catch (const JobError& e) {
        c.problems.push_back({m.base_line, std::string("the base image: ") + e.what()});
      }
    }
  }
  if (!m.output.empty() && !m.base.empty() && SameFile(m.output, m.base)) {
    c.problems.push_back({m.output_line, "the output " + Quoted(m.output) +
                                             " is the base image: the base is never written"});
  }
  if (!m.patch.empty()) {
    if (!vokt::patch::FormatFromName(m.patch)) {
      c.problems.push_back({m.patch_line, "the patch " + Quoted(m.patch) +
                                              " must end in .bps or .ips, which says its format"});
    }
    if (SameFile(m.patch, m.base) || SameFile(m.patch, m.output)) {
      c.problems.push_back({m.patch_line, "the patch " + Quoted(m.patch) +
                                              " is the base image or the output"});
    }
  }
  if (haveBase) {
    BuildFiles files;
    files.base = c.base.data();
    files.base_size = c.base.size();
    files.input_size = [](const std::string& p) { return vokt::platform::FileSizeByName(p); };
    files.threads = threads;
    CheckManifest(m, files, c.problems);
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
    } else {
      out.stream = PackBytes(codec, b.plain, mode, s.input);
      out.needed = ReadLength(out.stream);
      b.from_cache = false;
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

int ReportProblems(const std::string& path, const std::vector<Problem>& problems, bool json) {
  if (json) {
    nlohmann::json j{{"manifest", path}, {"ok", false}, {"problems", nlohmann::json::array()}};
    for (const Problem& p : problems) j["problems"].push_back({{"line", p.line}, {"text", p.text}});
    ReportJson(j);
  }
  for (const Problem& p : problems) {
    Note("build: " + Quoted(path) + (p.line != 0 ? " line " + std::to_string(p.line) : "") +
         ": " + p.text);
  }
  Note("build: " + std::to_string(problems.size()) +
       (problems.size() == 1 ? " problem" : " problems") + " in " + Quoted(path) +
       "; nothing was written");
  return 2;
}

CommandRun SetupBuild(CLI::App& sub) {
  auto o = std::make_shared<BuildOptions>();
  sub.add_option("MANIFEST", o->manifest, "the build manifest (TOML)")->required();
  sub.add_option("-j,--jobs", o->jobs, "streams packed at once (default: one per processor)")
      ->check(CLI::Range(1u, 256u))
      ->type_name("N");
  sub.add_flag("--dry-run", o->dryRun, "pack and place, report, and write nothing");
  sub.add_flag("--json", o->json, "print the report as JSON");
  sub.add_option("--depfile", o->depfile,
                 "write a make rule: the output depends on the manifest, the base and every input")
      ->type_name("FILE");
  sub.add_option("--cache", o->cache,
                 "keep packed streams in DIR (default: quorvane-cache beside the output)")
      ->type_name("DIR");
  sub.add_flag("--no-cache", o->noCache, "pack every stream, keep nothing");
  return [o]() {
    if (o->manifest == "-") throw UsageError("the manifest must be a file: its paths are relative to it");
    if (o->noCache && !o->cache.empty()) throw UsageError("--cache and --no-cache together");
    RefuseJsonBesideData(o->json, o->depfile == "-", "the make rule (--depfile -)");
    const unsigned threads = JobCount(o->jobs);
    Checked c = ReadAndCheck(o->manifest, threads);
    if (!c.problems.empty()) return ReportProblems(o->manifest, c.problems, o->json);
    const Manifest& m = c.manifest;
    RefuseJsonBesideData(o->json, m.output == "-", "the image (output = \"-\")");

    std::string cacheFolder = o->cache;
    if (cacheFolder.empty() && !o->noCache) {
      const std::size_t slash = m.output.find_last_of("/\\");
      cacheFolder = (slash == std::string::npos ? std::string() : m.output.substr(0, slash + 1)) +
                    "quorvane-cache";
    }
    const PackCache cache(o->noCache ? std::string() : cacheFolder);

    // Stage 2.
    const std::size_t n = m.streams.size();
    std::vector<BuiltStream> built(n);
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
      Note("build: stream " + Quoted(m.streams[i].name) + ": " + errors[i]);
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

    nlohmann::json j{{"manifest", o->manifest}, {"base", m.base},    {"output", m.output},
                     {"dry_run", o->dryRun},    {"free_left", freeLeft},
                     {"largest_free_left", largestLeft}};
    if (!unplaced.empty()) {
      std::vector<std::vector<std::string>> rows{
          {"stream", "packed", "room", "over", "mode", "smallest", "saves"}};
      j["ok"] = false;
      j["unplaced"] = nlohmann::json::array();
      vokt::Codec codec;
      for (const std::size_t i : unplaced) {
        const ManifestStream& s = m.streams[i];
        const BuiltStream& b = built[i];
        nlohmann::json u{{"name", s.name},
                         {"line", s.line},
                         {"packed", b.stream.size()},
                         {"room", *s.room},
                         {"over", b.needed - *s.room},
                         {"mode", ModeName(b.mode)}};
        std::string smallest = "-", saves = "-";
        if (b.mode == vokt::PackMode::Greedy) {
          const std::size_t size = PackBytes(codec, b.plain, vokt::PackMode::Smallest, s.input).size();
          u["smallest"] = size;
          u["smallest_saves"] = b.stream.size() - size;
          smallest = std::to_string(size);
          saves = std::to_string(b.stream.size() - size);
        }
        j["unplaced"].push_back(u);
        rows.push_back({s.name, std::to_string(b.stream.size()), std::to_string(*s.room),
                        std::to_string(b.needed - *s.room), ModeName(b.mode), smallest, saves});
      }
      if (o->json) ReportJson(j);
      std::string text = Table(rows);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        Note("build: " + text.substr(start, end - start));
        start = end + 1;
      }
      throw JobError(std::to_string(unplaced.size()) + " of " + std::to_string(n) +
                     " streams fit neither their room nor the free space left (the largest piece "
                     "left: " + std::to_string(largestLeft) +
                     " bytes); nothing was written. Free more space, or use mode = \"smallest\"");
    }

    // Stage 4.
    const Bytes image = AssembleImage(m, c.base, built);
    const std::vector<std::string> wrong = VerifyImage(m, c.base, image, built, threads);
    if (!wrong.empty()) {
      for (const std::string& w : wrong) Note("build: " + w);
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
        vokt::patch::CreateOptions options;
        options.format = *vokt::patch::FormatFromName(m.patch);
        patch = vokt::patch::Create(c.base, image, options);
        if (vokt::patch::Apply(c.base, patch) != image) {
          throw JobError("the patch made for " + Quoted(m.patch) +
                         " does not give the new image; nothing was written (please report this)");
        }
      } catch (const vokt::patch::Error& e) {
        throw JobError("cannot make the patch " + Quoted(m.patch) + ": " + e.what() +
                       "; nothing was written");
      }
    }
    if (!o->dryRun) {
      MakeFolderFor(m.output);
      WriteOutput(m.output, image.data(), image.size(), true);
      // Standard output cannot be read back; a file can.
      if (m.output != "-" && !ReadsBackAs(m.output, image)) {
        throw JobError(OutputName(m.output) +
                       " was written but does not read back as written: do not use it");
      }
      if (!m.patch.empty()) {
        MakeFolderFor(m.patch);
        WriteOutput(m.patch, patch.data(), patch.size(), true);
      }
      if (!o->depfile.empty()) {
        std::string rule = MakeEscaped(m.output) + ": " + MakeEscaped(o->manifest) + " " +
                           MakeEscaped(m.base);
        for (const ManifestStream& s : m.streams) {
          rule += " \\\n  " + MakeEscaped(s.input);
          if (s.text) rule += " \\\n  " + MakeEscaped(s.text->table);
        }
        rule += "\n";
        MakeFolderFor(o->depfile);
        WriteOutput(o->depfile, reinterpret_cast<const std::uint8_t*>(rule.data()), rule.size(),
                    true);
      }
      // Kept only now, so that a build that stops writes nothing at all.
      std::atomic<std::size_t> unstored{0};
      ForEachInParallel<int>(n, threads, [&](int&, std::size_t i) {
        for (const auto& [mode, entry] : fresh[i]) {
          if (!cache.Store(built[i].plain, mode, entry)) ++unstored;
        }
      });
      if (unstored != 0) {
        Note("build: " + std::to_string(unstored.load()) + " packed streams could not be kept in " +
             Quoted(cache.folder()) + "; the next build packs them again");
      }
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
      nlohmann::json row{{"name", s.name},        {"input", s.input},
                         {"old_offset", s.offset}, {"new_offset", b.at},
                         {"room", *s.room},        {"packed", written},
                         {"mode", ModeName(b.mode)}, {"moved", !stays},
                         {"from_cache", b.from_cache}, {"pointers", s.pointers.size()}};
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
    if (!m.patch.empty()) j["patch_size"] = patch.size();
    // Once the image is written, a report that cannot be printed does not
    // make the run a failure (see ReportAfterChange).
    if (o->json) {
      o->dryRun ? ReportJson(j) : ReportJsonAfterChange(j);
      return 0;
    }
    // The image took standard output: no report goes after it.
    if (m.output == "-" && !o->dryRun) return 0;
    std::string text = Table(rows);
    text += o->dryRun ? "would build " : "built ";
    text += OutputName(m.output) + " from " + InputName(m.base) + ": " + std::to_string(n) +
            (n == 1 ? " stream, " : " streams, ") + std::to_string(moved) + " moved, " +
            std::to_string(pointers) + (pointers == 1 ? " pointer" : " pointers") + " set; " +
            std::to_string(n - fromCache) + " packed, " + std::to_string(fromCache) +
            " from the cache; " + std::to_string(freeLeft) + " bytes of free space left";
    if (!m.patch.empty()) {
      text += std::string("; ") + (o->dryRun ? "a patch of " : "the patch ") + OutputName(m.patch) +
              " (" + std::to_string(patch.size()) + " bytes)" + (o->dryRun ? "" : " written");
    }
    text += o->dryRun ? " (dry run: nothing written)\n" : "\n";
    o->dryRun ? Report(text) : ReportSuccess(text);
    return 0;
  };
}

[[maybe_unused]] const bool kRegistered = RegisterCommand(
    {"build", "put every stream of a manifest into a new image, moving and repointing", 35,
     &SetupBuild});
}  // namespace

}  // namespace quorvane
