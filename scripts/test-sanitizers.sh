#!/usr/bin/env bash
# Memory and undefined-behaviour checks, run by scripts/test.sh after the
# normal build:
#   1. every test again, built with clang's AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), the vokt they run included;
#   2. the codec tests and a few whole-program tests under valgrind, on the
#      plain build (build/);
#   3. a short run of each fuzzer, from its checked-in seed corpus.
# VOKT_FUZZ_SECONDS sets the time of each fuzzer (default 45); fuzz/README.md
# tells how to run them for longer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Run on its own, it takes the package installer from scripts/test.sh.
if ! declare -F need_packages >/dev/null; then
  eval "$(sed -n '/^need_packages() {/,/^}/p' scripts/test.sh)"
fi
need_packages clang libclang-rt-14-dev valgrind cmake make libgtest-dev

jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${VOKT_FUZZ_SECONDS:-45}
started=$SECONDS

# Sanitizer reports get an exit status of their own (vokt itself exits with
# 1 on an error report), and anything they print goes to standard error,
# which the whole-program tests insist stays empty.
export ASAN_OPTIONS=exitcode=86:detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=exitcode=86:print_stacktrace=1:halt_on_error=1

echo "-- AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan)"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVOKT_WERROR=ON -DVOKT_BUILD_BENCH=OFF -DVOKT_BUILD_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "-- sanitizer tests done at $((SECONDS - started)) s"

echo "-- valgrind: codec tests and whole-program runs (build)"
[ -x build/tests/codec_tests ] || { echo "build/ is missing: run scripts/test.sh" >&2; exit 1; }
valgrind_cmd="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite"
# The largest inputs and the comparisons with the exhaustive search are left
# to the sanitizer build: under valgrind they take many minutes.
$valgrind_cmd build/tests/codec_tests \
  --gtest_filter='-Compress.PacksTheLargestInputWhole:Compress.RefusesStreamsLongerThanTheFormatAllows:MatchFinder.*:Compress.PacksTheSameBytesAsTheExhaustiveEncoder*:Compress.GivesTheReferenceEncodersBytes'
# vokt itself is linked statically, and valgrind cannot follow the heap of a
# static program: the whole-program runs get a vokt on the shared runtime.
cmake -S . -B build-valgrind -DVOKT_WERROR=ON -DVOKT_STATIC_EXE=OFF -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=OFF >/dev/null
cmake --build build-valgrind -j "$jobs" --target vokt >/dev/null
export VOKT_EXE=$PWD/build-valgrind/vokt
VOKT_LAUNCHER="$valgrind_cmd" build/tests/cli/cli_tests \
  --gtest_filter='Cli.UnpacksTheStream*:Cli.AnExistingOutput*:Cli.FilesThatCannotBeOpened*:Cli.StreamsThatCannotBeTrusted*:Cli.OutputNames*'
# (Not the file-size limit tests: valgrind's own start-up writes files.)
VOKT_LAUNCHER="$valgrind_cmd" build/tests/cli/fault_tests \
  --gtest_filter='Fault.OutputNames*:Fault.Dangling*:Fault.UnreadableInput*:Fault.FolderWithout*'
VOKT_LAUNCHER="$valgrind_cmd" build/tests/cli/output_tests \
  --gtest_filter='Output.AHardLinked*:Output.AnotherUsers*'
unset VOKT_EXE
echo "-- valgrind done at $((SECONDS - started)) s"

echo "-- fuzzing, ${fuzz_seconds} s per harness"
work=build-asan/fuzz-run
rm -rf "$work"
mkdir -p "$work"
declare -A max_len=([decoder]=8192 [roundtrip]=2048 [cli_text]=300)
status=0
for harness in decoder roundtrip cli_text; do
  mkdir -p "$work/$harness"
  if ! build-asan/fuzz/fuzz_$harness -max_total_time="$fuzz_seconds" -timeout=30 \
      -rss_limit_mb=2048 -max_len="${max_len[$harness]}" -print_final_stats=1 \
      -artifact_prefix="$work/$harness-" "$work/$harness" "fuzz/corpus/$harness" \
      >"$work/$harness.log" 2>&1; then
    tail -40 "$work/$harness.log"
    echo "fuzz_$harness failed; its input is kept as $work/$harness-*" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$harness.log")
  echo "fuzz_$harness: ${runs:-?} executions"
done
echo "-- sanitizers, valgrind and fuzzing took $((SECONDS - started)) s"
exit $status
