// The two formats behind codec/patch/patch_core.h, one pair of files each (ips.cpp;
// bps_read.cpp and bps_create.cpp), and what they share: the error messages'
// number formats and the BPS variable-length number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/patch/patch_core.h"

namespace vokt::patch_core::detail {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// "0x1A2B": upper-case hexadecimal, for offsets and checksums in messages.
std::string Hex(std::uint64_t value, int min_digits = 1);

[[noreturn]] void Fail(ErrorKind kind, const std::string& message);

Bytes CreateIps(View source, View target, const CreateOptions& options);
Bytes ApplyIps(View source, View patch, const ApplyOptions& options, ApplyNotes* notes);
Description DescribeIps(View patch, PatchVisitor* visitor);

Bytes CreateBps(View source, View target, const CreateOptions& options);
Bytes ApplyBps(View source, View patch, const ApplyOptions& options, ApplyNotes* notes);
Description DescribeBps(View patch, PatchVisitor* visitor);

// The BPS number (vokt::patch_core::AppendBpsNumber).
inline void AppendNumber(Bytes& out, std::uint64_t value) { AppendBpsNumber(out, value); }
// The bytes AppendNumber writes for value.
std::size_t NumberLength(std::uint64_t value);

}  // namespace vokt::patch_core::detail
