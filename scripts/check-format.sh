#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is laid out as .clang-format
# says: clang-format --dry-run --Werror over each file git tracks, each file
# that would change named with clang-format's own report of where. Changes
# nothing; `clang-format -i FILE` lays a file out. Exit status 1 when any
# file would change.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib.sh
need_packages clang-format git

mapfile -t sources < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
[ ${#sources[@]} -gt 0 ] || { echo "no C or C++ sources found" >&2; exit 1; }
log=$(mktemp)
trap 'rm -rf "$log"' EXIT
unformatted=()
for f in "${sources[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >"$log" 2>&1; then
    unformatted+=("$f")
    head -20 "$log"
  fi
done
echo "-- $(clang-format --version | head -1): ${#unformatted[@]} of ${#sources[@]} files would change"
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '   %s\n' "${unformatted[@]}"
  exit 1
fi
