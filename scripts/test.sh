#!/usr/bin/env bash
# Builds vokt and runs every test: the unit and whole-program tests, then each
# further check whose script is present (sanitizers and fuzzing, Windows).
# Installs what it needs from Debian's packages when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh

need_packages "${build_packages[@]}" libbenchmark-dev zlib1g-dev libdeflate-dev

echo "== build and unit/whole-program tests"
cmake -S . -B build -DVOKT_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

for stage in scripts/test-*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  bash "$stage"
done
echo "== all tests passed"
