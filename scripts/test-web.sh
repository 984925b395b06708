#!/usr/bin/env bash
# The codec in the browser:
#   1. the WebAssembly build (emcmake, build-wasm/): the codec's own sources
#      and flags, the JavaScript module around them, and the web page, one
#      HTML file of at most 400 KB;
#   2. the JavaScript module's tests under node's test runner;
#   3. the page in the system's chromium (puppeteer-core and axe-core from
#      web/test's package-lock.json): the edit loop on the shipped sample,
#      each result compared with quorvane's for the same files; the work
#      guards and the session replay; input rules against quorvane's; the
#      layout from 360 pixels and axe-core in both schemes (web/test/*.test.mjs).
#      web/test/screenshots.mjs makes docs/web-{desktop,phone,dark}.png;
#   4. the speed in chromium beside the native library in the same run:
#      pack and unpack of 64 KiB (targets: at most 2 times native) and the
#      page's scan of 64 MiB (at most 3 times quorvane scan -j 1). Printed,
#      not enforced: a shared machine's timings are no pass or fail.
# scripts/test.sh runs it after the native build; run alone, it builds what
# it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh
need_packages cmake g++ make emscripten nodejs chromium hyperfine python3 libbenchmark-dev zlib1g-dev libdeflate-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev

fail() { echo "FAILED: $*" >&2; exit 1; }
# npm comes with nodejs where that is NodeSource's, on its own in Debian's.
command -v npm >/dev/null || need_packages npm

echo "-- WebAssembly build (build-wasm/)"
mkdir -p build-wasm
emcmake cmake -S . -B build-wasm -DVOKT_WERROR=ON >build-wasm/configure.log 2>&1 ||
  { cat build-wasm/configure.log; fail "emcmake cmake"; }
cmake --build build-wasm -j "$jobs" >/dev/null
module=build-wasm/bindings/javascript
for f in vokt.mjs vokt_api.mjs patch_api.mjs insert.mjs numbers.mjs game_text.mjs vokt_wasm.mjs \
         vokt_wasm_classic.js vokt_wasm_classic.wasm; do
  [ -f "$module/$f" ] || fail "the WebAssembly build made no $module/$f"
done
grep -q 'data:application/octet-stream;base64,AGFzbQ' "$module/vokt_wasm.mjs" ||
  fail "$module/vokt_wasm.mjs does not hold the WebAssembly (a link that failed half-way?)"
[ "$(head -c 4 "$module/vokt_wasm_classic.wasm" | od -An -tx1 | tr -d ' ')" = 0061736d ] ||
  fail "$module/vokt_wasm_classic.wasm is no WebAssembly (a link that failed half-way?)"

echo "   $module: $(du -k "$module/vokt_wasm.mjs" | cut -f1) KiB with the WebAssembly inside"

# The native quorvane: the patch tests and the page tests compare with it.
ensure_plain_build
cmake --build build -j "$jobs" --target quorvane codec_bench >/dev/null

echo "-- JavaScript module tests ($(node --version))"
VOKT_JS_MODULE=$PWD/$module/vokt.mjs VOKT_QUORVANE=$PWD/build/quorvane node --test bindings/javascript/test/ >"$module/test.log" 2>&1 ||
  { cat "$module/test.log"; fail "JavaScript module tests"; }
grep -E '^# (tests|pass|fail)' "$module/test.log" | tr '\n' ' '; echo
cp examples/javascript/roundtrip.mjs "$module/"
out=$(node "$module/roundtrip.mjs")
[[ $(head -1 <<<"$out") == "vokt.mjs: "*" bytes packed into "*" and back" ]] || fail "JavaScript example: $out"
[[ $(sed -n 2p <<<"$out") == "cut short: CutShort (1) - "?* ]] || fail "JavaScript example: $out"
echo "   example: $(head -1 <<<"$out")"

echo "-- the page in chromium ($(/usr/bin/chromium --version 2>/dev/null | head -1))"
page=build-wasm/web/vokt.html
[ -f "$page" ] || fail "the WebAssembly build made no $page"
echo "   $page: $(wc -c <"$page") bytes"
(cd web/test && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
VOKT_PAGE=$PWD/$page VOKT_QUORVANE=$PWD/build/quorvane \
  node --test --test-concurrency=3 web/test/*.test.mjs >build-wasm/page-test.log 2>&1 ||
  { cat build-wasm/page-test.log; fail "the page in chromium"; }
grep -E '^# (tests|pass|fail)' build-wasm/page-test.log | tr '\n' ' '; echo

echo "-- speed: chromium beside native, one run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/codec_bench --write-corpus="$work/corpus" >/dev/null
plain=$work/corpus/text.bin
python3 - "$work/scan.bin" <<'PY'
# 64 MiB of random bytes with the sample's stream in eight places.
import random, sys
data = bytearray(random.Random(1).randbytes(64 << 20))
stream = open("samples/marrowfen.bin", "rb").read()[0x2000:0x2000 + 378]
for at in range(1 << 20, 64 << 20, 8 << 20):
    data[at:at + len(stream)] = stream
open(sys.argv[1], "wb").write(data)
PY
# Two rounds, the browser and the native side in turn, each figure the best
# of its rounds: the machine is shared, and a round may meet a busy moment.
for round in 1 2; do
  node web/test/speed.mjs "$page" "$plain" "$work/scan.bin" >"$work/web-$round.json"
  build/bench/codec_bench --benchmark_filter='^(encode/indexed|decode)/text$' \
    --benchmark_out="$work/native-$round.json" --benchmark_out_format=json >/dev/null 2>&1
  hyperfine --runs 3 --export-json "$work/scan-$round.json" \
    "build/quorvane scan -j 1 $work/scan.bin" >/dev/null 2>&1
done
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
rounds = (1, 2)
web = {k: min(json.load(open("%s/web-%d.json" % (work, r)))[k] for r in rounds) for k in ("pack", "unpack", "scan")}
def native(name):  # us to ms
    return min(b["real_time"] / 1000 for r in rounds
               for b in json.load(open("%s/native-%d.json" % (work, r)))["benchmarks"] if b["name"] == name)
scan = min(t * 1000 for r in rounds for t in json.load(open("%s/scan-%d.json" % (work, r)))["results"][0]["times"])
rows = [("pack 64 KiB (greedy, text)", web["pack"], native("encode/indexed/text"), 2),
        ("unpack 64 KiB (text)", web["unpack"], native("decode/text"), 2),
        ("scan 64 MiB (one thread natively)", web["scan"], scan, 3)]
print("   %-36s %12s %12s %7s  target" % ("", "chromium ms", "native ms", "ratio"))
for name, w, n, target in rows:
    ratio = w / n
    print("   %-36s %12.3f %12.3f %7.2f  <= %d: %s" % (name, w, n, ratio, target, "met" if ratio <= target else "MISSED"))
PY
echo "-- web tests passed"
