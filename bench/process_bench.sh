#!/usr/bin/env bash
# Whole-process timing of vokt and quorvane against the C programs a build
# script would otherwise run, with hyperfine. Each row times one of ours and
# its yardstick side by side on the same files, round after round, and gives
# the median ratio of their median times; "met" is whether ours is no slower
# (ratio <= 1.00).
#
#   vokt, no arguments / quorvane --version     vs  /bin/true
#   unpack 64 KiB of text to a file              vs  gzip -d of the same text
#   pack 64 KiB of text to a file                vs  gzip -9 of it
#   pack --smallest of the same text             vs  gzip -9 of it
#   pack of each input made to crowd the match   vs  pack of the text
#     finder's hash chains (the corpus's collide*)
#
# The text is the benchmark corpus's English text (65535 bytes, the most one
# stream holds). Every side replaces its output file on every run; ours also
# flush it to the disk before renaming it into place (gzip does not), so the
# rows run twice: in a folder on a RAM file system (/dev/shm), where that
# flush is free and the programs themselves are compared, and in one on the
# disk (the build folder), where it is what a user waits for.
#
#   bench/process_bench.sh                      build (Release) and time both
#   VOKT=path/to/vokt QUORVANE=path/to/quorvane bench/process_bench.sh
#   VOKT_BENCH_ROUNDS=15 VOKT_BENCH_RUNS=500 bench/process_bench.sh   steadier
#   VOKT_BENCH_RAM=DIR VOKT_BENCH_DISK=DIR      other folders (either may be
#                                               "none" to skip its rows)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKT_BENCH_BUILD:-$here/build-bench}"
runs="${VOKT_BENCH_RUNS:-300}"
rounds="${VOKT_BENCH_ROUNDS:-7}"

jobs="${VOKT_BENCH_JOBS:-4}"
ram="${VOKT_BENCH_RAM:-/dev/shm}"
disk="${VOKT_BENCH_DISK:-$build}"

for tool in hyperfine gzip cmake; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian package: $tool)" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target codec_bench vokt quorvane -j "$jobs" >/dev/null
vokt="$(realpath "${VOKT:-$build/vokt}")"
quorvane="$(realpath "${QUORVANE:-$build/quorvane}")"

corpus="$(mktemp -d)"
folders=()
trap 'rm -rf "$corpus" "${folders[@]}"' EXIT
"$build/bench/codec_bench" --write-corpus="$corpus" >/dev/null

# Fills a folder for the runs: the text, its stream (written by vokt, and
# checked to unpack to the text again by both programs) and its gzip file.
fill_folder() {
  local dir=$1
  cp "$corpus/text.bin" "$dir/text.bin"
  cp "$corpus"/collide*.bin "$dir/"
  (cd "$dir" &&
    "$vokt" text.bin >/dev/null &&
    mv text.cmp.bin stream.bin &&
    "$vokt" stream.bin 0 >/dev/null &&
    cmp -s stream.0000.bin text.bin &&
    "$quorvane" unpack -f stream.bin 0 -o quorvane.out >/dev/null 2>&1 &&
    cmp -s quorvane.out text.bin) ||
    { echo "vokt or quorvane does not give the text back" >&2; exit 1; }
  gzip -9 -c "$dir/text.bin" >"$dir/unzip.bin.gz"
}

# One pair in one hyperfine run; prints "median_a median_b" in milliseconds.
pair() {
  # (hyperfine's notes on outliers of single runs go unshown)
  hyperfine -N --style none --warmup 20 --runs "$runs" ${VOKT_BENCH_IGNORE_FAILURE:+-i} \
    --export-csv pair.csv "$1" "$2" \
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

linkage() { file -b "$1" | grep -o '[a-z-]* linked' | head -1; }
echo "vokt: $vokt ($(linkage "$vokt"))"
echo "quorvane: $quorvane ($(linkage "$quorvane"))"
echo "$(hyperfine --version); $rounds rounds of $runs runs per command"
for where in ram disk; do
  base=${!where}
  [ "$base" != none ] || continue
  folder="$(mktemp -d "$base/vokt-bench-XXXXXX")"
  folders+=("$folder")
  fill_folder "$folder"
  cd "$folder"
  echo
  echo "In $base ($(df --output=fstype "$base" | tail -1)):"
  echo
  echo "| job | ours ms | yardstick ms | ratio | met |"
  echo "|---|---|---|---|---|"
  row "vokt, no arguments / /bin/true" "$vokt" "/bin/true"
  row "quorvane --version / /bin/true" "$quorvane --version" "/bin/true"
  row "vokt, unpack 64 KiB text to a file / gzip -d" "$vokt stream.bin 0" \
    "gzip -d -k -f unzip.bin.gz"
  row "quorvane unpack, 64 KiB text to a file / gzip -d" \
    "$quorvane unpack -f stream.bin 0 -o text.out" "gzip -d -k -f unzip.bin.gz"
  row "vokt, pack 64 KiB text to a file / gzip -9" "$vokt text.bin" "gzip -9 -k -f text.bin"
  row "quorvane pack, 64 KiB text to a file / gzip -9" \
    "$quorvane pack -f text.bin -o text.cmp.bin" "gzip -9 -k -f text.bin"
  row "quorvane pack --smallest, 64 KiB text to a file / gzip -9" \
    "$quorvane pack --smallest -f text.bin -o text.cmp.bin" "gzip -9 -k -f text.bin"
  # collide3 has no stream (it does not compress): pack searches it whole,
  # then fails, so that row times a failing run.
  for crowd in collide*.bin; do
    VOKT_BENCH_IGNORE_FAILURE=$([ "$crowd" != collide3.bin ] || echo 1) \
      row "quorvane pack, ${crowd%.bin} (crafted) / the same of the text" \
      "$quorvane pack -f $crowd -o crowd.cmp.bin" "$quorvane pack -f text.bin -o text.cmp.bin"
  done
  cd - >/dev/null
done
