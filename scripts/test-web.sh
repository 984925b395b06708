#!/usr/bin/env bash
# The codec in the browser:
#   1. the WebAssembly build (emcmake, build-wasm/): the codec's own sources
#      and flags, and the JavaScript module around them;
#   2. the JavaScript module's tests under node's test runner.
# scripts/test.sh runs it after the native build; run alone, it builds what
# it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh
need_packages cmake make emscripten nodejs

fail() { echo "FAILED: $*" >&2; exit 1; }

echo "-- WebAssembly build (build-wasm/)"
mkdir -p build-wasm
emcmake cmake -S . -B build-wasm -DVOKT_WERROR=ON >build-wasm/configure.log 2>&1 ||
  { cat build-wasm/configure.log; fail "emcmake cmake"; }
cmake --build build-wasm -j "$jobs" >/dev/null
module=build-wasm/bindings/javascript
for f in vokt.mjs vokt_api.mjs insert.mjs vokt_wasm.mjs vokt_wasm_classic.js; do
  [ -f "$module/$f" ] || fail "the WebAssembly build made no $module/$f"
done
for f in vokt_wasm.mjs vokt_wasm_classic.js; do
  grep -q 'data:application/octet-stream;base64,AGFzbQ' "$module/$f" ||
    fail "$module/$f does not hold the WebAssembly (a link that failed half-way?)"
done
echo "   $module: $(du -k "$module/vokt_wasm.mjs" | cut -f1) KiB with the WebAssembly inside"

echo "-- JavaScript module tests ($(node --version))"
VOKT_JS_MODULE=$PWD/$module/vokt.mjs node --test bindings/javascript/test/ >"$module/test.log" 2>&1 ||
  { cat "$module/test.log"; fail "JavaScript module tests"; }
grep -E '^# (tests|pass|fail)' "$module/test.log" | tr '\n' ' '; echo
echo "-- web tests passed"
