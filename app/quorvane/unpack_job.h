// The unpack job: the stream at an offset of an image, unpacked into a file
// of its own or onto standard output. Only a stream that decodes cleanly is
// written (one that ends, within the image, at exactly the size its header
// announces): anything else is almost always a wrong offset, and a file of
// garbage would only hide that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quorvane/outcome.h"

namespace quorvane {

struct UnpackRequest {
  std::string image;  // a file, or "-" for standard input
  std::uint64_t offset = 0;
  std::string output;  // empty: named as vokt names it ("game.bin" at DFC4: "game.DFC4.bin")
  bool force = false;  // overwrite an existing output
};

struct UnpackResult {
  std::string output;  // the output written, "-" for standard output
  std::size_t unpacked = 0;
  std::size_t packed = 0;  // the stream's length in the image
};

// Writes the unpacked bytes. JobError when the image cannot be read, holds
// no clean stream at the offset, or the output may not or cannot be written
// (then no output is left behind). A warning about the image goes to `notes`.
UnpackResult Unpack(const UnpackRequest& request, Notes& notes);

// The report of a finished unpack.
Outcome UnpackReport(const UnpackRequest& request, const UnpackResult& result);

}  // namespace quorvane
