// The info job and its report (see info_job.h).
#include "quorvane/info_job.h"

#include <algorithm>

#include "quorvane/errors.h"
#include "quorvane/image_header.h"
#include "quorvane/inputs.h"
#include "quorvane/insert_steps.h"
#include "quorvane/names.h"
#include "quorvane/offset_text.h"
#include "quorvane/stream_bytes.h"
#include "text/hex_text.h"

namespace quorvane {

namespace {
// Describes one packed stream inside an image and renders the result as text and JSON.
// DescribeStream reads the bytes from the offset on, decodes them, takes the library's figures,
// and then packs the plain bytes again in both modes to see how much of each result decoding
// reads. What it learns travels in an InfoResult, which DescribeStreamReport formats without
// opening the image again. The token list is filled and shown only when the request asks for it.
std::string Padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
}  // namespace

InfoResult DescribeStream(const InfoRequest& request, Notes& notes) {
  // How long the stream is comes out only by decoding, so the longest possible one is read. Near
  // the image's end the window is shorter, but it holds at least one byte, since ReadImageAt
  // refuses an offset at or past the end.
  const ImageBytes at = ReadImageAt(request.image, request.offset, vokt::kMaxPackedSize);
  if (request.image != "-") {
    if (auto warning = InterruptedWarning(request.image)) notes.push_back(*warning);
  }
  const DecodedStream stream = DecodeAt(at.bytes, request.image, request.offset);
  vokt_stream_info info;
  const int described = vokt_describe_stream(at.bytes.data(), at.bytes.size(), &info);
  // The bytes have already been through DecodeAt here, so this status gets its own message: the
  // stream unpacks, yet no packer would write it.
  if (described == VOKT_BROKEN_RULE) {
    throw JobError("the stream at " + OffsetText(request.offset) + " of " +
                   InputName(request.image) +
                   " decodes, but breaks the format's rules (a match from bytes not yet "
                   "written, or literals past the literal area): it was not made by a packer");
  }
  if (described != VOKT_OK) {
    throw JobError(InputName(request.image) + ": " + vokt_status_text(described));
  }
  InfoResult r;
  r.walk = info.walk;
  // The walk from the description supplies the token count, so the vector has its full size before
  // the second walk fills it through a plain pointer and a capacity. Both walks read the same
  // buffer and should agree.
  if (request.tokens) {
    r.tokens.resize(r.walk.tokens);
    vokt_walk again;
    if (vokt_walk_stream(at.bytes.data(), at.bytes.size(), &again, r.tokens.data(),
                         r.tokens.size()) != VOKT_OK) {
      throw JobError(InputName(request.image) + ": the stream's tokens changed while read");
    }
  }
  r.packed = stream.consumed;
  r.unpacked = stream.plain.size();
  r.greedy_exact = info.greedy_exact != 0;
  r.greedy_size = info.greedy_size;
  r.smallest_size = info.smallest_size;
  // This copy must stay below the decoding and the description: a window at the very end of the
  // image can have fewer than 4 bytes, and such bytes have to be refused first.
  std::copy_n(at.bytes.begin(), 4, r.header);
  // The packers' streams again, for the bytes of them decoding reads: a
  // final byte that holds only the trailing bit is counted apart in every
  // report, and the image's stream has one when a packer's stream that is
  // one byte longer matches it there too.
  vokt::Codec codec;
  const Bytes greedy = PackBytes(codec, stream.plain, vokt::PackMode::Greedy, request.image);
  const Bytes smallest = PackBytes(codec, stream.plain, vokt::PackMode::Smallest, request.image);
  r.greedy_read = ReadLength(greedy);
  r.smallest_read = ReadLength(smallest);
  r.written = r.packed;
  // Example: decoding reads 100 bytes and the greedy packer writes 101. When the image holds the
  // same 101 bytes, `written` becomes 101; otherwise it stays 100. The test that the window is
  // longer than `packed` keeps std::equal from reading past its end when the stream closes the
  // image.
  for (const Bytes* packed : {&greedy, &smallest}) {
    if (packed->size() == r.packed + 1 && at.bytes.size() > r.packed &&
        std::equal(packed->begin(), packed->end(), at.bytes.begin())) {
      r.written = packed->size();
    }
  }
  r.image_header = DetectImageHeader(request.image);
  return r;
}

Outcome DescribeStreamReport(const InfoRequest& request, const InfoResult& r) {
  const vokt_walk& walk = r.walk;
  // The field is stored high byte first: 0x01 0x02 gives 258. With a literal area of 256 bytes
  // after the 4-byte header, the bit stream then starts at 260, which is also the field plus 2.
  const std::size_t field = std::size_t{r.header[2]} << 8 | r.header[3];
  Outcome o;
  o.json = {
      {"image", request.image},
      {"offset", request.offset},
      {"header", {{"unpacked_size", walk.unpacked_size}, {"literal_length_field", field}}},
      {"packed_size", r.packed},
      {"unpacked_size", r.unpacked},
      {"literal_area", walk.literal_area},
      {"bit_stream", walk.bit_stream_bytes},
      {"literal_runs", walk.literal_runs},
      {"literal_bytes", walk.literal_bytes},
      {"matches", walk.matches},
      {"match_bytes", walk.match_bytes},
      {"greedy_exact", r.greedy_exact},
      {"greedy_size", r.greedy_size},
      {"smallest_size", r.smallest_size},
      {"packed_size_written", r.written},
      {"greedy_read", r.greedy_read},
      {"smallest_read", r.smallest_read},
      {"image_header", HeaderJson(r.image_header)},
  };
  // The key is absent, not an empty array, when no tokens were asked for.
  if (request.tokens) {
    o.json["tokens"] = nlohmann::json::array();
    for (const vokt_token& t : r.tokens) {
      o.json["tokens"].push_back({{"position", t.position},
                                  {"kind", t.kind == VOKT_MATCH ? "match" : "literal"},
                                  {"length", t.length},
                                  {"source", t.source}});
    }
  }

  std::string header;
  for (const std::uint8_t b : r.header) {
    if (!header.empty()) header += ' ';
    header += vokt::HexDigits(b, 2);
  }
  std::string& text = o.text;
  text += "stream at " + OffsetText(request.offset) + " of " + InputName(request.image) + "\n";
  text += "header:          " + std::string(header) + " (unpacked size " +
          std::to_string(walk.unpacked_size) + ", literal length field " + std::to_string(field) +
          ")\n";
  // The length decoding reads goes first and the length written second; the two differ when a
  // final byte holds only the trailing bit. The greedy and smallest lines below keep the same
  // order.
  text += "packed size:     " + StreamSizeText(r.packed, r.written) + "\n";
  text += "unpacked size:   " + std::to_string(r.unpacked) + " bytes\n";
  // The header's length field counts 2 more than the literal area: the bit
  // stream starts at the field's value plus 2.
  text +=
      "literal area:    " + std::to_string(walk.literal_area) + " bytes from offset 4" +
      (field == walk.literal_area + 2
           ? " (the literal length field, " + std::to_string(field) +
                 ", is the area plus 2; the bit stream starts at " + std::to_string(field + 2) + ")"
           : " (the literal length field says " + std::to_string(field) + ")") +
      "\n";
  text += "bit stream:      " + std::to_string(walk.bit_stream_bytes) + " bytes\n";
  text += "literal runs:    " + std::to_string(walk.literal_runs) + " (" +
          std::to_string(walk.literal_bytes) + " bytes)\n";
  text += "matches:         " + std::to_string(walk.matches) + " (" +
          std::to_string(walk.match_bytes) + " bytes)\n";
  text += "greedy stream:   " + StreamSizeText(r.greedy_read, r.greedy_size) + "; this stream is " +
          (r.greedy_exact ? "exactly what the greedy packer writes"
                          : "not what the greedy packer writes") +
          "\n";
  text += "smallest stream: " + StreamSizeText(r.smallest_read, r.smallest_size) + "\n";
  if (r.image_header) text += "image header:    " + HeaderText(r.image_header) + "\n";
  if (request.tokens) {
    text += "\n  position  kind     length  source\n";
    // The widths repeat the heading's: 10 for the position, 7 for the kind, 8 for the length.
    // "match" carries two spaces to be as long as "literal".
    for (const vokt_token& t : r.tokens) {
      const bool match = t.kind == VOKT_MATCH;
      text += Padded(std::to_string(t.position), 10) + "  " + (match ? "match  " : "literal") +
              Padded(std::to_string(t.length), 8) + "  " + (match ? "output " : "stream ") +
              std::to_string(t.source) + "\n";
    }
  }
  return o;
}

}  // namespace quorvane
