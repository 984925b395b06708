// quorvane info IMAGE OFFSET [--tokens] [--json]: what the stream at an
// offset holds and how it was made.
//
// Besides the header and the sizes it answers the question a translator
// asks before editing: would the stream come back the same if it were packed
// again? The stream's bytes are compared with what the greedy packer writes
// for the bytes it unpacks to, and the sizes of the greedy and smallest
// streams of those bytes show what room there is to win. The figures are the
// library's description (vokt_describe_stream), as every front shows them.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <vector>

#include "quorvane/arguments.h"
#include "quorvane/command.h"
#include "quorvane/common.h"
#include "quorvane/json_report.h"
#include "vokt.h"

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
    const DecodedStream stream = DecodeAt(at.bytes, o->image, offset);
    vokt_stream_info info;
    const int described = vokt_describe_stream(at.bytes.data(), at.bytes.size(), &info);
    if (described == VOKT_BROKEN_RULE) {
      throw JobError("the stream at " + OffsetText(offset) + " of " + InputName(o->image) +
                     " decodes, but breaks the format's rules (a match from bytes not yet "
                     "written, or literals past the literal area): it was not made by a packer");
    }
    if (described != VOKT_OK) throw JobError(InputName(o->image) + ": " + vokt_status_text(described));
    const vokt_walk& walk = info.walk;
    std::vector<vokt_token> tokens;
    if (o->tokens) {
      tokens.resize(walk.tokens);
      vokt_walk again;
      if (vokt_walk_stream(at.bytes.data(), at.bytes.size(), &again, tokens.data(),
                           tokens.size()) != VOKT_OK) {
        throw JobError(InputName(o->image) + ": the stream's tokens changed while read");
      }
    }
    const std::size_t consumed = stream.consumed;
    const bool isGreedy = info.greedy_exact != 0;
    const std::uint8_t* h = at.bytes.data();
    const std::size_t field = info.literal_length_field;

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
          {"greedy_size", info.greedy_size},
          {"smallest_size", info.smallest_size},
      };
      if (o->tokens) {
        j["tokens"] = nlohmann::json::array();
        for (const vokt_token& t : tokens) {
          j["tokens"].push_back({{"position", t.position},
                                 {"kind", t.kind == VOKT_MATCH ? "match" : "literal"},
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
        "greedy stream:   " + std::to_string(info.greedy_size) + " bytes; this stream is " +
        (isGreedy ? "exactly what the greedy packer writes" : "not what the greedy packer writes") +
        "\n";
    text += "smallest stream: " + std::to_string(info.smallest_size) + " bytes\n";
    if (o->tokens) {
      text += "\n  position  kind     length  source\n";
      for (const vokt_token& t : tokens) {
        const bool match = t.kind == VOKT_MATCH;
        text += Padded(std::to_string(t.position), 10) + "  " +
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
