// The patch module's calls (vokt/patch.hpp) as the WebAssembly module
// exports them, for patch_api.mjs; the conventions are wasm_exports.cpp's
// (pointers in, a status out, figures in vokt_js_results()).
//
// A call returns 0, or 1 + the vokt::patch::ErrorKind that failed, or
// kOutOfMemory; the failure's sentence is then vokt_js_patch_text(). The
// patch or target a call makes stays here, at vokt_js_patch_bytes(), until
// the next call, so the caller copies it out once.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "vokt/patch.hpp"

namespace {
namespace patch = vokt::patch;

constexpr int kOutOfMemory = 100;

std::vector<std::uint8_t> made;  // the last patch or target made
std::string text;                // the last failure's sentence, or metadata


template <typename Call>
int Guard(Call&& call) {
  try {
    call();
    return 0;
  } catch (const patch::Error& e) {
    made.clear();
    text = e.what();
    return 1 + static_cast<int>(e.kind());
  } catch (const std::bad_alloc&) {
    made.clear();
    text = "there is not enough memory for this patch";
    return kOutOfMemory;
  }
}

std::span<const std::uint8_t> Span(const std::uint8_t* p, std::size_t n) { return {p, n}; }
}  // namespace

extern "C" {
// wasm_exports.cpp's table of figures.
double* vokt_js_results();

EMSCRIPTEN_KEEPALIVE const std::uint8_t* vokt_js_patch_bytes() { return made.data(); }
EMSCRIPTEN_KEEPALIVE const char* vokt_js_patch_text() { return text.c_str(); }

// format: 0 IPS, 1 BPS. results: the patch's size.
EMSCRIPTEN_KEEPALIVE int vokt_js_patch_create(const std::uint8_t* source, std::size_t source_len,
                                              const std::uint8_t* target, std::size_t target_len,
                                              int format, const char* metadata,
                                              std::size_t metadata_len) {
  return Guard([&] {
    patch::CreateOptions options;
    options.format = format == 0 ? patch::Format::IPS : patch::Format::BPS;
    options.metadata.assign(metadata, metadata_len);
    made = patch::Create(Span(source, source_len), Span(target, target_len), options);
    vokt_js_results()[0] = static_cast<double>(made.size());
  });
}

// results: the target's size. No target larger than max_target (bytes).
EMSCRIPTEN_KEEPALIVE int vokt_js_patch_apply(const std::uint8_t* source, std::size_t source_len,
                                             const std::uint8_t* bytes, std::size_t patch_len,
                                             double max_target) {
  return Guard([&] {
    patch::ApplyOptions options;
    options.max_target_size = static_cast<std::uint64_t>(max_target);
    made = patch::Apply(Span(source, source_len), Span(bytes, patch_len), options);
    vokt_js_results()[0] = static_cast<double>(made.size());
  });
}

// results: format (0 IPS, 1 BPS), patch size, records or actions, IPS
// truncation size (-1 for none), source size (BPS), target size (IPS: the
// least the records reach, or the truncation size), source CRC,
// target CRC, patch CRC as declared, whether the patch has it (0/1), bytes
// written by SourceRead, TargetRead, SourceCopy, TargetCopy. The metadata
// goes to vokt_js_patch_text().
EMSCRIPTEN_KEEPALIVE int vokt_js_patch_describe(const std::uint8_t* bytes, std::size_t patch_len) {
  return Guard([&] {
    const patch::Description d = patch::Describe(Span(bytes, patch_len));
    const bool ips = d.format == patch::Format::IPS;
    const double figures[] = {
        ips ? 0.0 : 1.0,
        static_cast<double>(d.patch_size),
        static_cast<double>(ips ? d.records.size() : d.steps.size()),
        d.truncate_to ? static_cast<double>(*d.truncate_to) : -1.0,
        static_cast<double>(d.source_size),
        // IPS: the records' reach, or the truncation size when there is one.
        static_cast<double>(ips ? (d.truncate_to ? *d.truncate_to : d.reach) : d.target_size),
        static_cast<double>(d.source_crc),
        static_cast<double>(d.target_crc),
        static_cast<double>(d.patch_crc),
        d.patch_crc_matches ? 1.0 : 0.0,
        static_cast<double>(d.bytes_by_action[0]),
        static_cast<double>(d.bytes_by_action[1]),
        static_cast<double>(d.bytes_by_action[2]),
        static_cast<double>(d.bytes_by_action[3]),
    };
    double* results = vokt_js_results();
    for (std::size_t i = 0; i < sizeof figures / sizeof figures[0]; ++i) results[i] = figures[i];
    text = d.metadata;
  });
}

}  // extern "C"
