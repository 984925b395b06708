// The name of the temporary file an output is written to before it takes the
// output's name: ".<start of the output's name>.vokt-" plus a unique tag the
// caller appends. Hidden on POSIX, recognisable in a listing, and short: only
// the first kTemporaryNameStart bytes of the output's name go into it, cut at
// a character boundary, so the temporary stays a valid name well inside the
// 255-character limit of file systems even when the output's own name
// reaches that limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vokt::platform {

inline constexpr std::size_t kTemporaryNameStart = 64;

// `outputName` is a bare name (no folder), UTF-8.
inline std::string TemporaryStem(std::string_view outputName) {
  std::size_t keep = outputName.size();
  if (keep > kTemporaryNameStart) {
    keep = kTemporaryNameStart;
    // Back off over UTF-8 continuation bytes to the start of a character.
    while (keep > 0 && (static_cast<unsigned char>(outputName[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string stem = ".";
  stem.append(outputName.substr(0, keep));
  stem.append(".vokt-");
  return stem;
}

}  // namespace vokt::platform
