// quorvane info IMAGE OFFSET [--tokens] [--json]: what the stream at an
// offset holds and how it was made.
//
// Besides the header and the sizes it answers the question a translator
// asks before editing: would the stream come back the same if it were packed
// again? The stream's bytes are compared with what the greedy packer writes
// for the bytes it unpacks to, and the sizes of the greedy and smallest
// streams of those bytes show what room there is to win.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "codec/stream_walk.h"
#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/insert_steps.h"
#include "quorvane/json_report.h"

namespace quorvane {

namespace {
struct InfoOptions {
  std::string image;
  std::string offset;
  bool tokens = false;
  bool json = false;
};

std::string Padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

CommandRun SetupInfo(CLI::App& sub) {
  auto o = std::make_shared<InfoOptions>();
  AddImageAndOffset(sub, o->image, o->offset);
  sub.add_flag("-v,--verbose,--tokens", o->tokens,
               "list every token: output position, kind, length, and source (a literal run's "
               "offset in the stream, a match's output position)");
  sub.add_flag("--json", o->json, "print the report as JSON");
  return [o]() {
    const std::uint64_t offset = ParseOffset(o->offset);
    const ImageBytes at = ReadImageAt(o->image, offset, vokt::kMaxPackedSize);
    if (o->image != "-") {
      if (const auto warning = InterruptedWarning(o->image)) Note(*warning);
    }
    const DecodedStream stream = DecodeAt(at.bytes, o->image, offset);
    const vokt::StreamWalk walk = vokt::WalkStream(at.bytes.data(), at.bytes.size(), o->tokens);
    if (walk.status != vokt::WalkStatus::Ok || walk.consumed != stream.consumed) {
      throw JobError("the stream at " + OffsetText(offset) + " of " + InputName(o->image) +
                     " decodes, but breaks the format's rules (a match from bytes not yet "
                     "written, or literals past the literal area): it was not made by a packer");
    }
    vokt::Codec codec;
    const Bytes greedy = PackBytes(codec, stream.plain, vokt::PackMode::Greedy, o->image);
    const Bytes smallest = PackBytes(codec, stream.plain, vokt::PackMode::Smallest, o->image);
    const std::size_t consumed = stream.consumed;
    const bool isGreedy =
        ReadLength(greedy) == consumed &&
        std::equal(at.bytes.begin(), at.bytes.begin() + static_cast<std::ptrdiff_t>(consumed),
                   greedy.begin());
    const std::uint8_t* h = at.bytes.data();
    const std::size_t field = std::size_t{h[2]} << 8 | h[3];

    if (o->json) {
      nlohmann::json j{
          {"image", o->image},
          {"offset", offset},
          {"header", {{"unpacked_size", walk.unpacked_size}, {"literal_length_field", field}}},
          {"packed_size", consumed},
          {"unpacked_size", stream.plain.size()},
          {"literal_area", walk.literal_area},
          {"bit_stream", walk.bit_stream_bytes},
          {"literal_runs", walk.literal_runs},
          {"literal_bytes", walk.literal_bytes},
          {"matches", walk.matches},
          {"match_bytes", walk.match_bytes},
          {"greedy_exact", isGreedy},
          {"greedy_size", greedy.size()},
          {"smallest_size", smallest.size()},
      };
      if (o->tokens) {
        j["tokens"] = nlohmann::json::array();
        for (const vokt::StreamToken& t : walk.tokens) {
          j["tokens"].push_back({{"position", t.output_position},
                                 {"kind", t.kind == vokt::TokenKind::Match ? "match" : "literal"},
                                 {"length", t.length},
                                 {"source", t.source}});
        }
      }
      ReportJson(j);
      return 0;
    }

    char header[64];
    std::snprintf(header, sizeof header, "%02X %02X %02X %02X", h[0], h[1], h[2], h[3]);
    std::string text;
    text += "stream at " + OffsetText(offset) + " of " + InputName(o->image) + "\n";
    text += "header:          " + std::string(header) + " (unpacked size " +
            std::to_string(walk.unpacked_size) + ", literal length field " + std::to_string(field) +
            ")\n";
    text += "packed size:     " + std::to_string(consumed) + " bytes\n";
    text += "unpacked size:   " + std::to_string(stream.plain.size()) + " bytes\n";
    text += "literal area:    " + std::to_string(walk.literal_area) + " bytes\n";
    text += "bit stream:      " + std::to_string(walk.bit_stream_bytes) + " bytes\n";
    text += "literal runs:    " + std::to_string(walk.literal_runs) + " (" +
            std::to_string(walk.literal_bytes) + " bytes)\n";
    text += "matches:         " + std::to_string(walk.matches) + " (" +
            std::to_string(walk.match_bytes) + " bytes)\n";
    text +=
        "greedy stream:   " + std::to_string(greedy.size()) + " bytes; this stream is " +
        (isGreedy ? "exactly what the greedy packer writes" : "not what the greedy packer writes") +
        "\n";
    text += "smallest stream: " + std::to_string(smallest.size()) + " bytes\n";
    if (o->tokens) {
      text += "\n  position  kind     length  source\n";
      for (const vokt::StreamToken& t : walk.tokens) {
        const bool match = t.kind == vokt::TokenKind::Match;
        text += Padded(std::to_string(t.output_position), 10) + "  " +
                (match ? "match  " : "literal") + Padded(std::to_string(t.length), 8) + "  " +
                (match ? "output " : "stream ") + std::to_string(t.source) + "\n";
      }
    }
    Report(text);
    return 0;
  };
}

[[maybe_unused]] const bool kRegistered =
    RegisterCommand({"info", "describe the stream at OFFSET of IMAGE", 40, &SetupInfo});
}  // namespace

}  // namespace quorvane
