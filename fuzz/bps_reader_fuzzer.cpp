// The BPS reader on arbitrary patches. Input: one byte that picks the
// source's size (times 16; its bytes are a fixed pattern), one mode byte,
// then the patch. Mode bit 0 set: the input is the patch without its footer,
// and the harness appends the right CRC-32s (the target's as the model
// applier makes it), so the actions themselves are explored; then bit 1
// spoils the source's CRC-32 (a patch for another original) and bit 2 the
// target's. Bit 0 clear: the input is the whole patch, checksums and all.
// Apply and Describe must end with a result or a patch::Error, stay inside
// exact-size buffers and the target limit, and agree with the independent
// applier of tests/models/bps_model.h: the same target whenever either
// accepts, and for a refusal over a checksum or the source, the same reason.
// Whatever it makes is then made into a BPS patch again, which must make the
// same target. MatchSource must say of the source what the model's source
// checks say; FormatFromName must name the format of a file name with the
// extension in any case, and nothing else; and for the inputs of those two
// bytes alone with the source-size byte 0xFF and the mode byte at least 0xF8
// (a seed; costly), the CRC-32 of an image large enough to be spread over
// threads must be the model's. Apply takes the format from the magic, so a patch that starts
// as IPS does is IPS, the IPS harness's to judge; here it must only end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "models/bps_model.h"
#include "codec/patch/patch_core.h"

namespace vp = vokt::patch_core;

namespace {
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The patch with a footer: the source's CRC-32 (xor source_spoil),
// target_crc, its own CRC-32.
std::vector<std::uint8_t> WithFooter(std::vector<std::uint8_t> body,
                                     const std::vector<std::uint8_t>& source,
                                     std::uint32_t target_crc, std::uint32_t source_spoil = 0) {
  PutLe32(body, vokt::model::Crc32Model(source.data(), source.size()) ^ source_spoil);
  PutLe32(body, target_crc);
  PutLe32(body, vokt::model::Crc32Model(body.data(), body.size()));
  return body;
}
// The library's error for the model's refusals that have one of their own;
// nullopt for the structural ones, whose kind depends on which check a
// reader makes first.
std::optional<vp::ErrorKind> KindOf(const std::string& refusal) {
  struct Row {
    const char* refusal;
    vp::ErrorKind kind;
  };
  static const Row rows[] = {{"magic", vp::ErrorKind::NotAPatch},
                             {"patch crc", vp::ErrorKind::PatchChecksum},
                             {"source size", vp::ErrorKind::WrongSource},
                             {"source crc", vp::ErrorKind::WrongSource},
                             {"target crc", vp::ErrorKind::TargetChecksum}};
  for (const Row& r : rows) {
    if (refusal == r.refusal) return r.kind;
  }
  return std::nullopt;
}
// FormatFromName on a name made from the patch's first bytes: nothing but a
// name ending in .ips or .bps (any case) names a format, and a plain stem
// with either extension names it.
void CheckFormatFromName(const std::vector<std::uint8_t>& patch) {
  std::string name(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min<std::size_t>(patch.size(), 12)));
  const auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
  };
  const std::optional<vp::Format> f = vp::FormatFromName(name);
  const std::string tail = lower(name.size() >= 4 ? name.substr(name.size() - 4) : name);
  FUZZ_CHECK(
      !f || (f == vp::Format::IPS && tail == ".ips") || (f == vp::Format::BPS && tail == ".bps"),
      "FormatFromName gives a format for a name without its extension");
  std::string stem;
  for (const char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') stem += c;
  }
  if (stem.empty()) stem = "p";
  std::string ext = patch.size() % 2 == 0 ? ".bps" : ".ips";
  for (std::size_t i = 1; i < ext.size(); ++i) {
    if (name.size() > i && (name[i] & 1) != 0) ext[i] = static_cast<char>(ext[i] - 32);
  }
  FUZZ_CHECK(
      vp::FormatFromName(stem + ext) == (patch.size() % 2 == 0 ? vp::Format::BPS : vp::Format::IPS),
      "FormatFromName(\"%s%s\")", stem.c_str(), ext.c_str());
}

// The CRC-32 of an image that Crc32 spreads over threads.
void CheckLargeCrc(const std::vector<std::uint8_t>& source,
                   const std::vector<std::uint8_t>& patch) {
  if (source.empty()) return;
  std::vector<std::uint8_t> big((std::size_t{8} << 20) + patch.size());
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = source[i % source.size()];
  std::copy(patch.begin(), patch.end(), big.end() - static_cast<std::ptrdiff_t>(patch.size()));
  FUZZ_CHECK(vp::Crc32(big) == vokt::model::Crc32Model(big.data(), big.size()),
             "the CRC-32 of %zu bytes differs from the model's", big.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> source(std::size_t{data[0]} * 16);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  const bool fix_footer = data[1] & 1;
  const std::uint32_t source_spoil = (data[1] >> 1) & 1;
  const std::uint32_t target_spoil = (data[1] >> 2) & 1;
  std::vector<std::uint8_t> patch(data + 2, data + size);
  CheckFormatFromName(patch);
  if (size == 2 && data[0] == 0xFF && data[1] >= 0xF8) CheckLargeCrc(source, patch);
  constexpr std::uint64_t kLimit = 1 << 20;
  vp::ApplyOptions limit;
  limit.max_target_size = kLimit;

  // Too large a target: refused before any work, and the model is not asked.
  std::optional<vp::Description> d;
  try {
    d = vp::Describe(fix_footer ? WithFooter(patch, source, 0) : patch);
  } catch (const vp::Error&) {
  }
  if (d && d->target_size > kLimit) {
    if (fix_footer) patch = WithFooter(patch, source, 0);
    bool refused = false;
    try {
      (void)vp::Apply(source, patch, limit);
    } catch (const vp::Error&) {
      refused = true;
    }
    FUZZ_CHECK(refused, "a target of %llu bytes, past the limit, was made",
               static_cast<unsigned long long>(d->target_size));
    return 0;
  }

  if (fix_footer) {
    const auto draft = vokt::model::ApplyBpsModel(source, WithFooter(patch, source, 0));
    const std::uint32_t crc =
        draft.refusal == "target crc"
            ? vokt::model::Crc32Model(draft.target.data(), draft.target.size())
            : 0;
    patch = WithFooter(patch, source, crc ^ target_spoil, source_spoil);
  }
  std::optional<std::vector<std::uint8_t>> mine;
  std::optional<vp::ErrorKind> why;
  try {
    mine = vp::Apply(source, patch, limit);
  } catch (const vp::Error& e) {
    why = e.kind();
  }
  if (vp::FormatFromMagic(patch) == vp::Format::IPS) return 0;
  const auto model = vokt::model::ApplyBpsModel(source, patch);
  std::optional<vp::Description> shown;
  try {
    shown = vp::Describe(patch);
  } catch (const vp::Error&) {
  }
  if (shown) {
    const vp::SourceMatch match = vp::MatchSource(*shown, source);
    FUZZ_CHECK(match.crc == vokt::model::Crc32Model(source.data(), source.size()),
               "MatchSource gives another CRC-32 of the source");
    FUZZ_CHECK(model.refusal != "source size" || !match.size_matches,
               "MatchSource takes a source of the wrong size");
    FUZZ_CHECK(model.refusal != "source crc" || (match.size_matches && !match.crc_matches),
               "MatchSource takes a source of the wrong CRC-32");
    FUZZ_CHECK(!model.ok || match.ok(), "MatchSource refuses the source a patch applies to");
  }
  FUZZ_CHECK(mine.has_value() == model.ok, "library %s, model %s (%s)",
             mine ? "applies" : "refuses", model.ok ? "applies" : "refuses", model.refusal.c_str());
  if (!mine) {
    const std::optional<vp::ErrorKind> expected = KindOf(model.refusal);
    FUZZ_CHECK(!expected || why == expected,
               "the model refuses for \"%s\", the library with kind %d", model.refusal.c_str(),
               static_cast<int>(*why));
    return 0;
  }
  FUZZ_CHECK(*mine == model.target, "library and model make different targets");
  const vp::Description described = vp::Describe(patch);
  FUZZ_CHECK(described.patch_crc_matches && described.target_size == mine->size(),
             "Describe disagrees with Apply");

  const std::vector<std::uint8_t> again = vp::Create(source, *mine);
  FUZZ_CHECK(vp::Apply(source, again, limit) == *mine, "the patch made again differs");
  const auto model_again = vokt::model::ApplyBpsModel(source, again);
  FUZZ_CHECK(model_again.ok && model_again.target == *mine,
             "the model refuses the patch made again");
  return 0;
}
