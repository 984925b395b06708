#!/usr/bin/env bash
# Unpack in chromium beside the native library, in one run:
#
#   bash bench/web_unpack.sh [ROUNDS] [PAGE.html ...]
#
# For each round: the page's worker unpacks a 64 KiB stream of the corpus's
# text (web/test/speed.mjs: the median of seven batches), and codec_bench's
# decode/text does the same natively; then the median of the rounds for each
# page given (build-wasm/web/vokt.html by default) and for native, and their
# ratio. Give two pages (say, one built before a change) to see both in the
# same run. Needs the native build (build/) and the WebAssembly one
# (build-wasm/), and web/test's node modules (npm ci there).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
shift || true
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(build-wasm/web/vokt.html)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/codec_bench --write-corpus="$work/corpus" >/dev/null
plain=$work/corpus/text.bin
for round in $(seq "$rounds"); do
  for i in "${!pages[@]}"; do
    node web/test/speed.mjs "${pages[$i]}" "$plain" >"$work/web-$i-$round.json"
  done
  build/bench/codec_bench --benchmark_filter='^decode/text$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/native-$round.json" \
    --benchmark_out_format=json >/dev/null 2>&1
done
python3 - "$work" "$rounds" "${pages[@]}" <<'PY'
import json, statistics, sys
work, rounds, pages = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
native = statistics.median(
    b["real_time"] / 1000 for r in range(1, rounds + 1)
    for b in json.load(open("%s/native-%d.json" % (work, r)))["benchmarks"]
    if b["name"] == "decode/text_median")
print("unpack of 64 KiB of text, median of %d rounds" % rounds)
print("  %-40s %10.4f ms" % ("native (codec_bench decode/text)", native))
for i, page in enumerate(pages):
    web = statistics.median(json.load(open("%s/web-%d-%d.json" % (work, i, r)))["unpackMedian"]
                            for r in range(1, rounds + 1))
    print("  %-40s %10.4f ms  %5.2fx native" % ("chromium, " + page[-40 + 10:], web, web / native))
PY
