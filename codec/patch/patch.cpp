// The public entry points: which format, then that format's code.
#include "codec/patch/patch_core.h"

#include <cstdio>
#include <cstring>

#include "codec/patch/formats.h"

namespace vokt::patch_core {

namespace detail {

std::string Hex(std::uint64_t value, int min_digits) {
  char text[32];
  // The width counts digits only, so Hex(0x1A2B, 6) gives "0x001A2B"; a value with more digits
  // than that is printed whole. The cast makes the argument the type that %llX reads.
  std::snprintf(text, sizeof text, "0x%0*llX", min_digits, static_cast<unsigned long long>(value));
  return text;
}

void Fail(ErrorKind kind, const std::string& message) { throw Error(kind, message); }

std::size_t NumberLength(std::uint64_t value) {
  std::size_t length = 1;
  // Follows AppendBpsNumber step by step, with the subtraction taken before each further shift:
  // 127 takes one byte, 128 to 16511 take two, and 16512 is the first to take three.
  for (value >>= 7; value != 0; value = (value - 1) >> 7) ++length;
  return length;
}

}  // namespace detail

// Worked through for 300: the low seven bits are 0x2C and 2 remains, so 0x2C goes out unmarked; 2
// drops to 1, which ends the number as 0x81.
void AppendBpsNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (;;) {
    const auto low = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | low));
      return;
    }
    out.push_back(low);
    // The value is at least 1 here, so this cannot wrap. Without it 0 could be written both as 80
    // and as 00 80.
    --value;
  }
}

const char* FormatName(Format format) noexcept { return format == Format::IPS ? "IPS" : "BPS"; }

std::optional<Format> FormatFromName(std::string_view file_name) noexcept {
  if (file_name.size() < 5) return std::nullopt;  // at least one character before ".ips"
  const std::string_view tail = file_name.substr(file_name.size() - 4);
  if (tail[0] != '.') return std::nullopt;
  const char* folded[] = {".ips", ".bps"};
  for (int which = 0; which < 2; ++which) {
    bool same = true;
    for (std::size_t i = 1; i < 4; ++i) {
      const char c = tail[i];
      // Folds ASCII letters only, so the answer does not depend on the locale.
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      same = same && lower == folded[which][i];
    }
    if (same) return which == 0 ? Format::IPS : Format::BPS;
  }
  return std::nullopt;
}

std::optional<Format> FormatFromMagic(std::span<const std::uint8_t> patch) noexcept {
  // The size is tested first, so that memcmp never reads past the end of a short patch.
  if (patch.size() >= 5 && std::memcmp(patch.data(), "PATCH", 5) == 0) return Format::IPS;
  if (patch.size() >= 4 && std::memcmp(patch.data(), "BPS1", 4) == 0) return Format::BPS;
  return std::nullopt;
}

// Callers take whatever is not IPS as BPS, so a third Format would need its own branch in each of
// them.
static Format RequireFormat(std::span<const std::uint8_t> patch) {
  const std::optional<Format> format = FormatFromMagic(patch);
  if (!format) {
    detail::Fail(ErrorKind::NotAPatch,
                 "this is not a patch: it starts with neither \"PATCH\" (IPS) nor \"BPS1\" (BPS)");
  }
  return *format;
}

std::vector<std::uint8_t> Create(std::span<const std::uint8_t> source,
                                 std::span<const std::uint8_t> target,
                                 const CreateOptions& options) {
  return options.format == Format::IPS ? detail::CreateIps(source, target, options)
                                       : detail::CreateBps(source, target, options);
}

std::vector<std::uint8_t> Apply(std::span<const std::uint8_t> source,
                                std::span<const std::uint8_t> patch, const ApplyOptions& options,
                                ApplyNotes* notes) {
  // Cleared before anything can throw, since ApplyIps sets the count only when zeros are added: a
  // reused object would otherwise keep the last call's number.
  if (notes != nullptr) *notes = ApplyNotes{};
  return RequireFormat(patch) == Format::IPS ? detail::ApplyIps(source, patch, options, notes)
                                             : detail::ApplyBps(source, patch, options, notes);
}

Description Describe(std::span<const std::uint8_t> patch, PatchVisitor& visitor) {
  return RequireFormat(patch) == Format::IPS ? detail::DescribeIps(patch, &visitor)
                                             : detail::DescribeBps(patch, &visitor);
}

Description Describe(std::span<const std::uint8_t> patch) {
  struct Keep : PatchVisitor {
    Description* d = nullptr;
    void Record(const IpsRecord& r) override { d->records.push_back(r); }
    void Step(const BpsStep& s) override { d->steps.push_back(s); }
  };
  // The visitor gathers the lists here, because the other Describe returns its own Description
  // only once the walk is over; they are moved into that one afterwards. If the walk throws, both
  // are dropped.
  Description kept;
  Keep keep;
  keep.d = &kept;
  Description d = Describe(patch, keep);
  d.records = std::move(kept.records);
  d.steps = std::move(kept.steps);
  return d;
}

const char* BpsActionName(BpsAction action) noexcept {
  switch (action) {
    case BpsAction::SourceRead:
      return "SourceRead";
    case BpsAction::TargetRead:
      return "TargetRead";
    case BpsAction::SourceCopy:
      return "SourceCopy";
    case BpsAction::TargetCopy:
      return "TargetCopy";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "?";
}

SourceMatch MatchSource(const Description& patch, std::span<const std::uint8_t> source) {
  SourceMatch match;
  // Computed for either format and even when the size already differs, so the caller can always
  // report it.
  match.crc = Crc32(source);
  if (patch.format == Format::IPS) {
    match.size_matches = match.crc_matches = true;
  } else {
    match.size_matches = source.size() == patch.source_size;
    match.crc_matches = match.crc == patch.source_crc;
  }
  return match;
}

}  // namespace vokt::patch_core
