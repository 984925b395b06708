#!/usr/bin/env bash
# Memory and undefined-behaviour checks, run by scripts/test.sh after the
# normal build:
#   1. every test again, built with clang's AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), the vokt they run included;
#      the `slow` ones on the machine's sample (scripts/lib.sh);
#   2. under valgrind, on the plain build (build/), on the machine's sample:
#      the library tests (label codec) each in valgrind, and the
#      whole-program tests (label cli) with every vokt they start in
#      valgrind; the `slow` ones are left to 1.;
#   3. a short run of each fuzzer, from its checked-in seed corpus, as many
#      side by side as there are cores (at most 8).
# VOKT_FUZZ_SECONDS sets the time of each fuzzer (default 30); fuzz/README.md
# tells how to run them for longer.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh
# libclang-rt-dev: the sanitizer and libFuzzer runtimes of Debian's default
# clang, whatever its version.
need_packages clang libclang-rt-dev valgrind cmake make libgtest-dev libcli11-dev nlohmann-json3-dev zlib1g-dev libtomlplusplus-dev
fuzz_seconds=${VOKT_FUZZ_SECONDS:-30}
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
echo "-- sanitizer build done at $((SECONDS - started)) s"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE '^slow$'
echo "   the slow tests: $(sample_text)"
# shellcheck disable=SC2046 # the sample's arguments are words
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^slow$' $(sample_args)
echo "-- sanitizer tests done at $((SECONDS - started)) s"

echo "-- valgrind: library tests and whole-program runs (build)"
[ -f build/CTestTestfile.cmake ] || { echo "build/ is missing: run scripts/test.sh" >&2; exit 1; }
valgrind_opts="-q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite"
echo "   $(sample_text)"
# CTest's memory check runs each library test in valgrind; it wants a
# configuration file that only a dashboard set-up writes, and goes on without.
# shellcheck disable=SC2046
ctest --test-dir build -L '^codec$' -j "$jobs" --output-on-failure -T memcheck $(sample_args) \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$valgrind_opts" 2>&1 |
  grep -v DartConfiguration.tcl
# Both programs are linked statically, and valgrind cannot follow the heap of
# a static program: the whole-program runs get programs on the shared runtime.
cmake -S . -B build-valgrind -DVOKT_WERROR=ON -DVOKT_STATIC_EXE=OFF -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=OFF >/dev/null
cmake --build build-valgrind -j "$jobs" --target vokt quorvane >/dev/null
# shellcheck disable=SC2046
VOKT_EXE=$PWD/build-valgrind/vokt QUORVANE_EXE=$PWD/build-valgrind/quorvane \
  VOKT_LAUNCHER="valgrind $valgrind_opts" \
  ctest --test-dir build -L '^cli$' -j "$jobs" --output-on-failure $(sample_args)
echo "-- valgrind done at $((SECONDS - started)) s"

fuzz_at_once=$(( jobs < 8 ? jobs : 8 ))
echo "-- fuzzing, ${fuzz_seconds} s per harness, $fuzz_at_once at once"
work=build-asan/fuzz-run
rm -rf "$work"
mkdir -p "$work"
# One harness, its output into its log; what it found stays as
# $work/NAME-crash-... (and the like), and NAME.failed marks the failure.
fuzz_one() {
  local harness=$1 max_len=$2
  shift 2
  mkdir -p "$work/$harness"
  build-asan/fuzz/fuzz_$harness -max_total_time="$fuzz_seconds" -timeout=30 \
    -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/$harness-" "$work/$harness" "$@" \
    </dev/null >"$work/$harness.log" 2>&1 || : >"$work/$harness.failed"
}
# The harnesses, their longest inputs and seed folders, as fuzz/CMakeLists.txt
# lists them, in turn and $fuzz_at_once at a time.
harnesses=()
while IFS=$'\t' read -r -a fields; do
  harnesses+=("${fields[0]}")
  while [ "$(jobs -r -p | wc -l)" -ge "$fuzz_at_once" ]; do wait -n || true; done
  fuzz_one "${fields[@]}" &
done <build-asan/fuzz/harnesses.tsv
wait
status=0
for harness in "${harnesses[@]}"; do
  if [ -e "$work/$harness.failed" ]; then
    tail -40 "$work/$harness.log"
    echo "fuzz_$harness failed; its input is kept as $work/$harness-*" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$harness.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$harness.log")
  echo "fuzz_$harness: ${runs:-?} executions, ${rate:-?} per second"
done
echo "-- sanitizers, valgrind and fuzzing took $((SECONDS - started)) s"
exit $status
