#!/usr/bin/env bash
# Builds vokt and runs every test: the unit and whole-program tests, then each
# further check whose script is present (sanitizers and fuzzing, Windows).
# Installs what it needs from Debian's packages when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

# Packages the checks below need; each stage names its own.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing packages (${missing[*]}) and not root: install them first" >&2
      exit 1
    fi
    if [ ! -f /tmp/.vokt-apt-updated ]; then
      apt-get update -qq && touch /tmp/.vokt-apt-updated
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
export -f need_packages

need_packages cmake g++ make libgtest-dev libbenchmark-dev zlib1g-dev libcli11-dev nlohmann-json3-dev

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
