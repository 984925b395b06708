#!/usr/bin/env bash
# Builds the benchmark in Release and runs it; the ratio table is printed at
# the end. Extra arguments go to the benchmark, e.g.
#   bench/run.sh --benchmark_filter=-exhaustive     (skip the slow reference)
#   bench/run.sh --benchmark_min_time=0.5           (longer, steadier runs)
#   bench/run.sh --benchmark_repetitions=3          (fastest of three, as in README)
#   bench/run.sh --write-corpus=DIR                 (the corpus as files, for timing vokt)
# It also builds vokt itself in the same build folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKT_BENCH_BUILD:-$here/build-bench}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOKT_BUILD_TESTS=OFF -DVOKT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target codec_bench scan_bench vokt -j "${VOKT_JOBS:-4}" >/dev/null
exec "$build/bench/codec_bench" --benchmark_color=false "$@"
