#!/usr/bin/env bash
# Windows: cross-builds vokt.exe and its tests with MinGW-w64 and runs them
# under Wine, headless:
#   1. the unit tests, as Windows programs (through CTest);
#   2. the whole-program tests (the native cli_tests and output_tests)
#      against vokt.exe, with a Windows helper holding files and setting
#      attributes;
#   3. the same commands on the same files through the Linux vokt and
#      vokt.exe side by side: console bytes, exit status and the files left
#      behind must be identical;
#   4. vokt.exe writing to a console (Wine's, on a pseudo-terminal): the
#      names must show as typed.
# scripts/test.sh runs it after the native build; run alone, it builds what
# it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

if ! declare -F need_packages >/dev/null; then
  need_packages() {
    for p in "$@"; do
      dpkg -s "$p" >/dev/null 2>&1 || { echo "missing package $p (scripts/test.sh installs it)" >&2; exit 1; }
    done
  }
fi
need_packages cmake g++ make libgtest-dev googletest g++-mingw-w64-x86-64-posix wine wine64 bsdutils

start=$(date +%s)
stamp() { echo "   ($(( $(date +%s) - start )) s)"; }

echo "-- native vokt and cli_tests"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DVOKT_WERROR=ON >/dev/null
fi
cmake --build build -j "$jobs" --target vokt cli_tests output_tests >/dev/null

echo "-- cross build (build-windows/)"
if [ ! -f build-windows/CMakeCache.txt ]; then
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DVOKT_WERROR=ON -DVOKT_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-windows -j "$jobs"
stamp

# A Wine prefix of our own, no display, no install prompts, no debug chatter.
# Command lines and file names pass between Linux and Wine as UTF-8. One
# persistent wineserver for the whole run: each Windows program then starts
# in a fraction of a second, and all of them see each other's open files.
export WINEPREFIX=$root/build-windows/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
echo "-- wine prefix ready"
stamp

echo "-- unit tests under wine"
GTEST_BRIEF=1 ctest --test-dir build-windows --output-on-failure -V -j "$jobs" \
  | grep -E '^[0-9]+: \[  (PASSED|FAILED|SKIPPED) |tests passed|Total Test time'
stamp

echo "-- whole-program tests against vokt.exe"
VOKT_EXE=$root/build-windows/vokt.exe VOKT_LAUNCHER=wine \
  VOKT_FILE_HELPER=$root/build-windows/tests/cli/vokt_file_helper.exe \
  build/tests/cli/cli_tests --gtest_brief=1
# Output files taking their place, Ctrl+C included (Wine turns SIGINT into
# it). Not the file-size limit: Wine does not ignore SIGXFSZ for vokt.exe.
VOKT_EXE=$root/build-windows/vokt.exe VOKT_LAUNCHER=wine \
  VOKT_FILE_HELPER=$root/build-windows/tests/cli/vokt_file_helper.exe \
  build/tests/cli/output_tests --gtest_brief=1 --gtest_filter=-Output.AnInPlaceWriteThatFails*
stamp

echo "-- the same commands on both builds"
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
fixture=$work/fixture
mkdir -p "$fixture/folder"
# The worked example stream (18 bytes packed into 14) inside other data.
printf '\021\021\021\000\022\000\010ABCDXY\010\043\006\206\042\042' >"$fixture/game.bin"
printf 'abcabcXabcabcabc' >"$fixture/t.bin"
printf 'abcabcXabcabcabc' >"$fixture/caf$(printf '\303\251').bin"
printf '\000\022\000\010ABCDXY\010\043' >"$fixture/cut.bin"
: >"$fixture/empty.bin"
printf 'old' >"$fixture/game.0003.bin"
cases=(
  ""
  "game.bin 1 2"
  "game.bin 3"
  "game.bin \$3"
  "game.bin 1A"
  "game.bin XYZ"
  "game.bin 0x3"
  "t.bin"
  "caf$(printf '\303\251').bin"
  "cut.bin 0"
  "empty.bin"
  "missing.bin"
  "missing.bin 10"
  "folder"
)
failed=0
for i in "${!cases[@]}"; do
  read -r -a args <<<"${cases[$i]}"
  for side in linux windows; do
    rm -rf "$work/$side" && cp -a "$fixture" "$work/$side"
    if [ $side = linux ]; then run=("$root/build/vokt"); else run=(wine "$root/build-windows/vokt.exe"); fi
    set +e
    (cd "$work/$side" && "${run[@]}" "${args[@]}" >"$work/$side.out" 2>"$work/$side.err")
    echo $? >"$work/$side.status"
    set -e
  done
  if ! cmp -s "$work/linux.out" "$work/windows.out" ||
     ! cmp -s "$work/linux.status" "$work/windows.status" ||
     ! diff -r "$work/linux" "$work/windows" >/dev/null ||
     [ -s "$work/windows.err" ]; then
    echo "DIFFERENT: vokt ${cases[$i]}"
    diff <(od -c "$work/linux.out") <(od -c "$work/windows.out") || true
    diff -r "$work/linux" "$work/windows" || true
    echo "status: $(cat "$work/linux.status") / $(cat "$work/windows.status")"
    cat "$work/windows.err"
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
echo "   ${#cases[@]} command lines: identical output, status and files"
stamp

echo "-- console output"
# With a terminal for standard output, Wine gives vokt.exe a console and
# shows what it writes there on the terminal, in UTF-8, with cursor controls
# around each write; those are dropped before comparing. The terminal itself
# is told to leave line ends alone.
for name in "caf$(printf '\303\251').bin" "$(printf '\343\202\262\343\203\274\343\203\240').bin"; do
  rm -rf "$work/console" && mkdir "$work/console"
  printf 'abcabcXabcabcabc' >"$work/console/$name"
  expected=$(cd "$work/console" && "$root/build/vokt" "$name" | od -An -c)
  rm -f "$work/console/"*.cmp.bin
  shown=$(cd "$work/console" && VOKT_NAME=$name VOKT_EXE=$root/build-windows/vokt.exe \
    script -qec 'stty -onlcr; wine "$VOKT_EXE" "$VOKT_NAME"' /dev/null </dev/null |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | od -An -c)
  if [ "$shown" != "$expected" ]; then
    echo "DIFFERENT on the console: vokt $name"
    diff <(echo "$expected") <(echo "$shown") || true
    exit 1
  fi
done
echo "   names show as typed"
stamp
echo "-- windows tests passed"
