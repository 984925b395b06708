#!/usr/bin/env bash
# Builds vokt and runs every test: the unit and whole-program tests, then each
# further check whose script is present (sanitizers and fuzzing, Windows).
# Installs what it needs from Debian's packages when it is missing. At the
# end (and when a stage fails) it prints how long each stage took, so that a
# stage grown slow shows in the log of every run.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh

stage_names=()
stage_seconds=()
run_started=$SECONDS
# Prints the table of stage times; the last row is the stage that was
# running when the run stopped, if it did not finish.
print_stage_times() {
  local status=$?
  echo "== stage times ($jobs jobs on $(nproc) cores)"
  local i
  for i in "${!stage_names[@]}"; do
    printf '   %-34s %5d s  %s\n' "${stage_names[$i]}" "${stage_seconds[$i]}" \
      "$(minutes "${stage_seconds[$i]}")"
  done
  if [ -n "${current_stage:-}" ]; then
    printf '   %-34s %5d s  (stopped)\n' "$current_stage" $((SECONDS - current_started))
  fi
  printf '   %-34s %5d s  %s\n' "whole run" $((SECONDS - run_started)) \
    "$(minutes $((SECONDS - run_started)))"
  return $status
}
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
trap print_stage_times EXIT

# Runs one stage (a name, then its command) and notes its time.
stage() {
  local name=$1
  shift
  echo "== $name"
  current_stage=$name
  current_started=$SECONDS
  "$@"
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - current_started)))
  current_stage=
}

need_packages "${build_packages[@]}" libbenchmark-dev zlib1g-dev libdeflate-dev

plain_build() {
  cmake -S . -B build -DVOKT_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
}
stage "layout (scripts/check-format.sh)" bash scripts/check-format.sh
stage "build (build/)" plain_build
stage "unit and whole-program tests" ctest --test-dir build --output-on-failure -j "$jobs"

for script in scripts/test-*.sh; do
  [ -e "$script" ] || continue
  stage "$script" bash "$script"
done
echo "== all tests passed"
