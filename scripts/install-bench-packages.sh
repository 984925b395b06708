#!/usr/bin/env bash
# Installs the Debian packages the benchmarks need, when any is missing: the
# build's own (scripts/install-build-packages.sh), the libraries the codec
# benchmark sets beside ours (Google Benchmark, zlib, libdeflate, lz4), and
# the tools of the whole-process benchmarks (hyperfine; xdelta3 and bsdiff,
# the patch yardsticks; valgrind and strace for instruction and system-call
# counts). Benchmarks are not tests: CI does not run this. As root it
# installs them directly, as a user through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${build_packages[@]}" "${bench_packages[@]}"
