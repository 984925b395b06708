#!/usr/bin/env bash
# Whole-process timing of vokt against the C programs a build script would
# otherwise run, with hyperfine. Each row times vokt and its yardstick side by
# side on the same files, round after round, and gives the median ratio of
# their median times; "met" is whether vokt is no slower (ratio <= 1.00).
#
#   vokt, no arguments         vs  /bin/true
#   unpack 64 KiB of text      vs  gzip -d of the same text, each to a file
#   pack 64 KiB of text        vs  gzip -9 of it, each to a file
#
# The text is the benchmark corpus's English text (65535 bytes, the most one
# stream holds). Both sides replace their output file on every run.
#
#   bench/process_bench.sh                 build vokt (Release) and time it
#   VOKT=path/to/vokt bench/process_bench.sh   time another vokt build
#   VOKT_BENCH_ROUNDS=15 VOKT_BENCH_RUNS=500 bench/process_bench.sh   steadier
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKT_BENCH_BUILD:-$here/build-bench}"
runs="${VOKT_BENCH_RUNS:-300}"
rounds="${VOKT_BENCH_ROUNDS:-7}"

for tool in hyperfine gzip cmake; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian package: $tool)" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target codec_bench vokt -j >/dev/null
vokt="$(realpath "${VOKT:-$build/vokt}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/codec_bench" --write-corpus="$work/corpus" >/dev/null
cd "$work"
cp corpus/text.bin text.bin
"$vokt" text.bin >/dev/null
mv text.cmp.bin stream.bin
"$vokt" stream.bin 0 >/dev/null
cmp -s stream.0000.bin text.bin || { echo "vokt does not give the text back" >&2; exit 1; }
gzip -9 -c text.bin >unzip.bin.gz

# One pair in one hyperfine run; prints "median_a median_b" in milliseconds.
pair() {
  # (hyperfine's notes on outliers of single runs go unshown)
  hyperfine -N --style none --warmup 20 --runs "$runs" --export-csv pair.csv "$1" "$2" \
    >/dev/null 2>hyperfine.err || { cat hyperfine.err >&2; exit 1; }
  awk -F, 'NR == 2 { a = $4 } NR == 3 { b = $4 } END { printf "%.4f %.4f\n", a * 1000, b * 1000 }' pair.csv
}

# The pair is timed in several rounds, so that a change of load on the
# machine shifts both sides of a round alike; the row shows the median of
# the rounds' medians and of their ratios.
row() {
  local what=$1 ours=$2 theirs=$3
  for ((round = 0; round < rounds; round++)); do pair "$ours" "$theirs"; done | awk -v what="$what" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
    END {
      ratio = median(r, n)
      printf "| %s | %.3f | %.3f | %.2f | %s |\n", what, median(a, n), median(b, n), ratio,
             (ratio <= 1.0 ? "yes" : "no")
    }'
}

echo "vokt: $vokt ($(file -b "$vokt" | grep -o '[a-z]* linked' | head -1))"
echo "$(hyperfine --version); $rounds rounds of $runs runs per command"
echo
echo "| job | vokt ms | yardstick ms | ratio | met |"
echo "|---|---|---|---|---|"
row "no arguments / /bin/true" "$vokt" "/bin/true"
row "unpack 64 KiB text to a file / gzip -d" "$vokt stream.bin 0" "gzip -d -k -f unzip.bin.gz"
row "pack 64 KiB text to a file / gzip -9" "$vokt text.bin" "gzip -9 -k -f text.bin"
