// The IPS reader on arbitrary patches. Input: one byte that picks the
// source's size (times 16; its bytes are a fixed pattern), then the patch.
// Apply and Describe must end with a result or a patch::Error, stay inside
// exact-size buffers and the target limit, and agree with the independent
// applier of tests/models/ips_model.h: the same target whenever either
// accepts (the limit aside). Whatever it makes is then written again as an
// IPS patch, which must make the same target. MatchSource takes any source
// for IPS, which cannot tell, and gives its CRC-32.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "models/bps_model.h"
#include "models/ips_model.h"
#include "codec/patch/patch_core.h"

namespace vp = vokt::patch_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> source(std::size_t{data[0]} * 16);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  const std::vector<std::uint8_t> patch(data + 1, data + size);
  vp::ApplyOptions limit;
  limit.max_target_size = 1 << 20;

  std::optional<std::vector<std::uint8_t>> mine;
  bool too_large = false;
  try {
    mine = vp::Apply(source, patch, limit);
  } catch (const vp::Error& e) {
    too_large = e.kind() == vp::ErrorKind::TooLarge;
  }
  bool described = true;
  try {
    const vp::Description d = vp::Describe(patch);
    FUZZ_CHECK(d.format == vp::Format::IPS || !mine, "an applied IPS patch described as BPS");
    if (d.format == vp::Format::IPS) {
      const vp::SourceMatch match = vp::MatchSource(d, source);
      FUZZ_CHECK(match.ok() && match.crc == vokt::model::Crc32Model(source.data(), source.size()),
                 "MatchSource judges a source for an IPS patch");
    }
  } catch (const vp::Error&) {
    described = false;
  }
  FUZZ_CHECK(!mine || described, "applied, but Describe refuses");

  if (!too_large) {
    const auto model = vokt::model::ApplyIpsModel(source, patch);
    FUZZ_CHECK(mine.has_value() == model.has_value(), "library %s, model %s",
               mine ? "applies" : "refuses", model ? "applies" : "refuses");
    FUZZ_CHECK(!mine || *mine == *model, "library and model make different targets");
  }
  if (mine && mine->size() < 0x1000000) {
    vp::CreateOptions ips;
    ips.format = vp::Format::IPS;
    const std::vector<std::uint8_t> again = vp::Create(source, *mine, ips);
    FUZZ_CHECK(vp::Apply(source, again, limit) == *mine, "the patch written again differs");
  }
  return 0;
}
