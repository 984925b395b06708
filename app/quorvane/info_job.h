// The info job: what the stream at an offset of an image holds and how it
// was made. Besides the header and the sizes it answers the question a
// translator asks before editing: would the stream come back the same if it
// were packed again? The stream's bytes are compared with what the greedy
// packer writes for the bytes it unpacks to, and the sizes of the greedy and
// smallest streams of those bytes show what room there is to win. The
// figures are the library's description (vokt_describe_stream), as every
// front shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/header_checksum.h"
#include "quorvane/outcome.h"
#include "vokt.h"

namespace quorvane {

struct InfoRequest {
  std::string image;  // a file, or "-"
  std::uint64_t offset = 0;
  bool tokens = false;  // list every token
};

struct InfoResult {
  std::uint8_t header[4] = {0, 0, 0, 0};
  std::size_t packed = 0;
  std::size_t unpacked = 0;
  vokt_walk walk{};
  std::vector<vokt_token> tokens;  // when asked for
  bool greedy_exact = false;       // the stream is byte for byte what the greedy packer writes
  std::size_t greedy_size = 0;     // as the packer writes it
  std::size_t smallest_size = 0;
  std::size_t greedy_read = 0;  // of those, the bytes decoding reads
  std::size_t smallest_read = 0;
  // The stream's length with the final byte that holds only the trailing
  // bit, when a packer writes one and the image holds it after the stream;
  // else `packed`.
  std::size_t written = 0;
  // The image's own header (cartridge families), when it shows one.
  std::optional<vokt::engine::HeaderState> image_header;
};

// JobError unless the image holds a clean stream at the offset that keeps
// the format's rules. A warning about the image goes to `notes`.
InfoResult DescribeStream(const InfoRequest& request, Notes& notes);
Outcome DescribeStreamReport(const InfoRequest& request, const InfoResult& result);

}  // namespace quorvane
