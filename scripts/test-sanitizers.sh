#!/usr/bin/env bash
# Memory and undefined-behaviour checks, run by scripts/test.sh after the
# normal build:
#   1. every test again, built with clang's AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), the vokt they run included;
#   2. under valgrind, on the plain build (build/): the library tests (label
#      codec) each in valgrind, and the whole-program tests (label cli) with
#      every vokt they start in valgrind; the `slow` ones are left to 1.;
#   3. a short run of each fuzzer, from its checked-in seed corpus.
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
ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "-- sanitizer tests done at $((SECONDS - started)) s"

echo "-- valgrind: library tests and whole-program runs (build)"
[ -f build/CTestTestfile.cmake ] || { echo "build/ is missing: run scripts/test.sh" >&2; exit 1; }
valgrind_opts="-q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite"
# CTest's memory check runs each library test in valgrind; it wants a
# configuration file that only a dashboard set-up writes, and goes on without.
ctest --test-dir build -L '^codec$' -j "$jobs" --output-on-failure -T memcheck \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$valgrind_opts" 2>&1 |
  grep -v DartConfiguration.tcl
# Both programs are linked statically, and valgrind cannot follow the heap of
# a static program: the whole-program runs get programs on the shared runtime.
cmake -S . -B build-valgrind -DVOKT_WERROR=ON -DVOKT_STATIC_EXE=OFF -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=OFF >/dev/null
cmake --build build-valgrind -j "$jobs" --target vokt quorvane >/dev/null
VOKT_EXE=$PWD/build-valgrind/vokt QUORVANE_EXE=$PWD/build-valgrind/quorvane \
  VOKT_LAUNCHER="valgrind $valgrind_opts" \
  ctest --test-dir build -L '^cli$' -j "$jobs" --output-on-failure
echo "-- valgrind done at $((SECONDS - started)) s"

echo "-- fuzzing, ${fuzz_seconds} s per harness"
work=build-asan/fuzz-run
rm -rf "$work"
mkdir -p "$work"
# The harnesses, their longest inputs and seed folders, as fuzz/CMakeLists.txt
# lists them.
status=0
while IFS=$'\t' read -r -a fields; do
  harness=${fields[0]}
  max_len=${fields[1]}
  seeds=("${fields[@]:2}")
  mkdir -p "$work/$harness"
  if ! build-asan/fuzz/fuzz_$harness -max_total_time="$fuzz_seconds" -timeout=30 \
      -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$work/$harness-" "$work/$harness" "${seeds[@]}" \
      </dev/null >"$work/$harness.log" 2>&1; then
    tail -40 "$work/$harness.log"
    echo "fuzz_$harness failed; its input is kept as $work/$harness-*" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$harness.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$harness.log")
  echo "fuzz_$harness: ${runs:-?} executions, ${rate:-?} per second"
done <build-asan/fuzz/harnesses.tsv
echo "-- sanitizers, valgrind and fuzzing took $((SECONDS - started)) s"
exit $status
