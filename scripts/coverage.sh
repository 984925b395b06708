#!/usr/bin/env bash
# Line coverage of what the fuzzers reach: every harness of fuzz/CMakeLists.txt
# is built with clang's source coverage (in build-coverage/), run once over
# its seed folders, checked-in and generated, and then fuzzed for a short
# while from them; the profiles of all runs are merged, and the line coverage
# of each file of codec/ and app/ that a harness links is printed as a table
# (also kept as build-coverage/coverage.md), worst first.
#
# Not one of CI's stages: it measures, and a fuzz run's figures move a little
# from run to run. fuzz/README.md holds the last table and what it says.
# A harness that finds something does not stop the others: the table is
# printed all the same, then each finding with its input and log, and the
# script exits 1. (The profile of a run that ends in a finding is lost with
# it, so such a run's lines are missing from the table.)
#   VOKT_COVERAGE_FUZZ_SECONDS  fuzzing time per harness (default 20; 0: seeds only)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh
# llvm: llvm-profdata and llvm-cov, for the clang that builds.
need_packages clang libclang-rt-dev llvm cmake make
fuzz_seconds=${VOKT_COVERAGE_FUZZ_SECONDS:-20}
out=build-coverage
root=$PWD

echo "-- coverage build ($out)"
CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOKT_BUILD_FUZZ=ON \
  -DVOKT_BUILD_TESTS=OFF -DVOKT_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
list=$out/fuzz/harnesses.tsv
mapfile -t harnesses < <(cut -f1 "$list")
cmake --build "$out" -j "$jobs" --target fuzz_seed_files "${harnesses[@]/#/fuzz_}"

profiles=$out/profiles
rm -rf "$profiles" "$out/fuzz-run"
mkdir -p "$profiles"
objects=()
findings=()
# Runs a harness; a finding (any exit but 0) is noted with the first line of
# its report and the inputs it wrote, and the next run goes on.
run_harness() {
  local label=$1 log=$2 prefix=$3
  shift 3
  local status=0
  "$@" -artifact_prefix="$prefix" </dev/null >>"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  local report inputs
  report=$(grep -m1 -E 'check failed|ERROR: |SUMMARY: ' "$log" || echo "exit status $status")
  inputs=$(ls "$prefix"* 2>/dev/null | tr '\n' ' ')
  findings+=("$label: $report; input: ${inputs:-none written}; log: $log")
}
while IFS=$'\t' read -r -a fields; do
  harness=${fields[0]}
  max_len=${fields[1]}
  seeds=("${fields[@]:2}")
  exe=$out/fuzz/fuzz_$harness
  # The first binary is named plainly, the others with -object.
  [ ${#objects[@]} -eq 0 ] && objects+=("$exe") || objects+=(-object "$exe")
  work=$out/fuzz-run/$harness
  mkdir -p "$work"
  : >"$work.log"
  echo "-- fuzz_$harness: its seeds, then ${fuzz_seconds} s of fuzzing"
  # Every seed at its full length, then inputs up to the stage's length.
  LLVM_PROFILE_FILE="$profiles/$harness-seeds.profraw" \
    run_harness "fuzz_$harness seeds" "$work.log" "$work-seeds-" "$exe" -runs=0 "${seeds[@]}"
  if [ "$fuzz_seconds" -gt 0 ]; then
    LLVM_PROFILE_FILE="$profiles/$harness-fuzz.profraw" \
      run_harness "fuzz_$harness" "$work.log" "$work-fuzz-" "$exe" -max_total_time="$fuzz_seconds" \
      -timeout=30 -rss_limit_mb=2048 -max_len="$max_len" "$work" "${seeds[@]}"
  fi
done <"$list"

shopt -s nullglob
raws=("$profiles"/*.profraw)
shopt -u nullglob
[ ${#raws[@]} -gt 0 ] || { echo "FAILED: no harness left a profile" >&2; exit 1; }
llvm-profdata merge -sparse "${raws[@]}" -o "$out/merged.profdata"
# One line a file: path, lines, lines missed, cover.
llvm-cov report "${objects[@]}" -instr-profile "$out/merged.profdata" \
  "$root/codec" "$root/app" 2>/dev/null |
  awk -v root="$root/" '
    $1 ~ /\.(cpp|h|hpp)$/ {
      name = $1; sub(root, "", name)
      # Lines, missed lines and their cover are the 8th to 10th columns.
      printf "%s\t%s\t%s\t%s\n", name, $8, $9, $10
    }' | sort -t$'\t' -k4,4n >"$out/coverage.tsv"

{
  echo "| File | Lines | Missed | Line coverage |"
  echo "|---|---:|---:|---:|"
  while IFS=$'\t' read -r name lines missed cover; do
    echo "| \`$name\` | $lines | $missed | $cover |"
  done <"$out/coverage.tsv"
} >"$out/coverage.md"
cat "$out/coverage.md"

if [ ${#findings[@]} -gt 0 ]; then
  echo
  echo "FINDINGS (${#findings[@]}):"
  printf '  %s\n' "${findings[@]}"
  exit 1
fi
