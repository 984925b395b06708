// Offsets as quorvane's messages and reports show them. Apart from common.h
// so that the pieces that need only this (the manifest's checks, the build's
// image check, and their fuzzer) do not bring the file and console layer.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// "0x2000": upper-case digits, at least four.
std::string OffsetText(std::uint64_t offset);

}  // namespace quorvane
