#!/usr/bin/env bash
# BPS patches of two 16 MiB images that differ in 50 places, made and
# applied by quorvane and by xdelta3 (the yardstick) side by side with
# hyperfine, whole processes, files in and out:
#
#   create   quorvane patch create A B -o P.bps   vs  xdelta3 -e -9 -s A B P.vcdiff
#   apply    quorvane patch apply A P.bps -o B'   vs  xdelta3 -d -s A P.vcdiff B'
#   apply -  the same onto standard output, which hyperfine sends to a file
#
# quorvane's own files are written through its no-loss layer, which flushes
# them to the disk before it reports success (fdatasync); xdelta3 does not,
# so "apply -" compares the work of applying alone.
#
# and the two patches' sizes. The images are the system's programs (from
# /usr/bin) laid end to end, so they hold code, tables and text as a game
# image does; the 50 edits are 1 to 8 bytes each, spread over the image.
# Each row gives both medians and their ratio; "met" is whether quorvane is
# no slower (ratio <= 1.00), and for the size whether its patch is no larger.
#
#   bench/patch_bench.sh                      build quorvane (Release) and time it
#   VOKT_BENCH_RUNS=20 bench/patch_bench.sh   more runs per command
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKT_BENCH_BUILD:-$here/build-bench}"
runs="${VOKT_BENCH_RUNS:-10}"

for tool in hyperfine xdelta3 cmake python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian package: $tool)" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target quorvane -j "${VOKT_JOBS:-4}" >/dev/null
quorvane="$(realpath "${QUORVANE:-$build/quorvane}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import glob, os, random
size = 16 << 20
image = bytearray()
for path in sorted(glob.glob("/usr/bin/*")):
    if len(image) >= size:
        break
    if os.path.isfile(path) and not os.path.islink(path):
        with open(path, "rb") as f:
            image += f.read()
image = image[:size]
if len(image) < size:  # a small system: repeat what there is, shifted
    image = (image * (size // max(len(image), 1) + 1))[:size]
open("a.bin", "wb").write(image)
rng = random.Random(50)
for i in range(50):
    at = i * (size // 50) + rng.randrange(size // 50 - 8)
    for k in range(rng.randrange(1, 9)):
        image[at + k] ^= 0xA5
open("b.bin", "wb").write(image)
PY

# hyperfine of the pair; prints "median_ours median_theirs" in milliseconds.
# Further arguments go to hyperfine.
pair() {
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-csv pair.csv "${@:3}" "$1" "$2" \
    >/dev/null 2>hyperfine.err || { cat hyperfine.err >&2; exit 1; }
  awk -F, 'NR == 2 { a = $4 } NR == 3 { b = $4 } END { printf "%.1f %.1f\n", a * 1000, b * 1000 }' pair.csv
}
row() {
  read -r ours theirs < <(pair "$2" "$3" "${@:4}")
  awk -v what="$1" -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "%-8s %12.1f %12.1f %8.2f  %s\n", what, a, b, a / b, (a <= b ? "met" : "MISSED") }'
}

printf "%-8s %12s %12s %8s\n" "" "quorvane ms" "xdelta3 ms" "ratio"
row create "$quorvane patch create a.bin b.bin -o p.bps -f" \
           "xdelta3 -e -9 -f -s a.bin b.bin p.vcdiff"
row apply "$quorvane patch apply a.bin p.bps -o out.bin -f" \
          "xdelta3 -d -f -s a.bin p.vcdiff out.vcdiff.bin"
row "apply -" "$quorvane patch apply a.bin p.bps -o -" \
             "xdelta3 -d -c -s a.bin p.vcdiff" --output=./stdout.bin
cmp -s out.bin b.bin || { echo "quorvane's patch does not make the edited image" >&2; exit 1; }
cmp -s out.vcdiff.bin b.bin || { echo "xdelta3's patch does not make the edited image" >&2; exit 1; }
ours=$(stat -c %s p.bps)
theirs=$(stat -c %s p.vcdiff)
awk -v a="$ours" -v b="$theirs" 'BEGIN {
  printf "%-8s %12d %12d %8.2f  %s   (bytes)\n", "size", a, b, a / b, (a <= b ? "met" : "MISSED") }'
