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
#      names must show as typed;
#   5. the library: vokt.dll beside vokt.exe with its import library,
#      exporting the C interface and the C++ front only and needing no DLL
#      but Windows' own (the unit tests of step 1 ran the C interface through
#      it), and cpack's zip, whose headers and libraries build the C example
#      both against vokt.dll and statically.
# scripts/test.sh runs it after the native build; run alone, it builds what
# it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh

need_packages cmake g++ make python3 libgtest-dev googletest g++-mingw-w64-x86-64-posix wine wine64 bsdutils libcli11-dev nlohmann-json3-dev zlib1g-dev libz-mingw-w64-dev libtomlplusplus-dev

start=$(date +%s)
stamp() { echo "   ($(( $(date +%s) - start )) s)"; }

echo "-- native vokt, quorvane, their tests and known_streams"
ensure_plain_build
cmake --build build -j "$jobs" --target vokt cli_tests output_tests known_streams quorvane \
  quorvane_tests >/dev/null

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

echo "-- the library: vokt.dll"
win=$root/build-windows
pe_headers() { x86_64-w64-mingw32-objdump -p "$1"; }
for f in vokt.dll libvokt.dll.a; do
  [ -f "$win/$f" ] || { echo "no $f beside vokt.exe" >&2; exit 1; }
done
dlls=$(pe_headers "$win/vokt.dll" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
# The MinGW runtime's DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1)
# are not on a bare Windows.
if grep -q -i -E '(^| )lib' <<<"$dlls"; then
  echo "vokt.dll needs more than Windows' own DLLs: $dlls" >&2
  exit 1
fi
exports=$(pe_headers "$win/vokt.dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | c++filt)
# C functions only, the patch calls among them: the C++ headers are inline
# over them.
others=$(grep -v -E '^vokt_[a-z0-9_]+$' <<<"$exports" || true)
if [ -n "$others" ] || ! grep -q -x vokt_pack <<<"$exports" ||
   ! grep -q -x vokt_patch_apply <<<"$exports" || ! grep -q -x vokt_scanner_feed <<<"$exports"; then
  echo "vokt.dll exports other names than the interface's:" >&2
  echo "$others" >&2
  exit 1
fi
grep -q 'DLL Name: vokt.dll' <<<"$(pe_headers "$win/tests/library/c_interface_tests.exe")" ||
  { echo "c_interface_tests.exe does not use vokt.dll" >&2; exit 1; }
echo "   $(wc -l <<<"$exports") names exported; needs $dlls"

echo "-- the zip (cpack)"
zipwork=$(mktemp -d)
(cd "$win" && cpack -B "$zipwork" >"$zipwork/cpack.log" 2>&1) ||
  { cat "$zipwork/cpack.log"; exit 1; }
version=$(sed -n 's/^project(vokt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(cd "$zipwork" && cmake -E tar xf "vokt-$version-win64.zip")
unzipped=$zipwork/vokt-$version-win64
expected=(bin/vokt.exe bin/vokt.dll bin/vokt.py include/vokt.h include/vokt_patch.h include/vokt/codec.hpp
          include/vokt/export.h include/vokt/version.h lib/libvokt.dll.a lib/libvokt.a
          lib/pkgconfig/vokt.pc lib/cmake/vokt/voktConfig.cmake README.md NEWS.md LICENSE)
if grep -q -w quorvane <<<"$(cmake --build "$win" --target help)"; then
  expected+=(bin/quorvane.exe)
fi
for f in "${expected[@]}"; do
  [ -e "$unzipped/$f" ] || { echo "not in the zip: $f" >&2; exit 1; }
done
cmp -s "$unzipped/bin/vokt.exe" "$win/vokt.exe" || { echo "the zip's vokt.exe differs" >&2; exit 1; }
# The C compiler the toolchain file found.
mingw_gcc=$(sed -n 's/^VOKT_MINGW_CC:[A-Z]*=//p' "$win/CMakeCache.txt")
# Against vokt.dll, run beside it; and with the static library, alone.
"$mingw_gcc" -std=c89 -pedantic-errors -Wall -Wextra -Werror examples/c/roundtrip.c \
  -I "$unzipped/include" -L "$unzipped/lib" -lvokt -o "$unzipped/bin/roundtrip.exe"
mkdir "$zipwork/alone"
"$mingw_gcc" -std=c89 -pedantic-errors -Wall -Wextra -Werror -DVOKT_STATIC \
  examples/c/roundtrip.c -I "$unzipped/include" "$unzipped/lib/libvokt.a" -static \
  -lstdc++ -o "$zipwork/alone/roundtrip.exe"
grep -q 'DLL Name: vokt.dll' <<<"$(pe_headers "$unzipped/bin/roundtrip.exe")" ||
  { echo "the C example does not use vokt.dll" >&2; exit 1; }
for exe in "$unzipped/bin/roundtrip.exe" "$zipwork/alone/roundtrip.exe"; do
  said=$(wine "$exe" | tr -d '\r')
  if [[ $said != "vokt $version: "*" bytes packed into "*" and back" ]]; then
    echo "the C example under wine ($exe) said: $said" >&2
    exit 1
  fi
done
echo "   ${#expected[@]} files checked; the C example, with vokt.dll and static: $said"
rm -rf "$zipwork"
stamp

# Now and then a program started under Wine prints nothing at all (seen
# once in a few dozen runs, on a quiet machine too). A failed case is run
# once more only when one of its programs printed nothing (the test support
# names such cases in $VOKT_SILENT_RUNS), and only that case: a fault of our
# own fails both times, and any other failure fails at once.
under_wine() {
  local notes
  notes=$(mktemp -d)
  local wine_env=(VOKT_LAUNCHER=wine VOKT_FILE_HELPER="$root/build-windows/tests/cli/vokt_file_helper.exe"
                  VOKT_SILENT_RUNS="$notes/silent")
  if env "${wine_env[@]}" "$@" --gtest_brief=1 --gtest_output=json:"$notes/report.json"; then
    rm -rf "$notes"
    return 0
  fi
  local failed_cases=()
  [ -f "$notes/report.json" ] && mapfile -t failed_cases < <(python3 - "$notes/report.json" <<'PY'
import json, sys
for suite in json.load(open(sys.argv[1]))["testsuites"]:
    for case in suite["testsuite"]:
        if case.get("failures"):
            print(suite["name"] + "." + case["name"])
PY
  )
  if [ ${#failed_cases[@]} -eq 0 ]; then
    echo "   the suite failed and names no failed case: no second run" >&2
    rm -rf "$notes"
    return 1
  fi
  local case
  for case in "${failed_cases[@]}"; do
    if ! grep -q -x -F "$case" "$notes/silent" 2>/dev/null; then
      echo "   $case failed, and none of its programs was silent: no second run" >&2
      rm -rf "$notes"
      return 1
    fi
  done
  rm -rf "$notes"
  local filter
  filter=$(IFS=:; echo "${failed_cases[*]}")
  echo "   failed under Wine after a program printed nothing: once more, $filter"
  env "${wine_env[@]::2}" "$@" --gtest_brief=1 --gtest_filter="$filter"
}

echo "-- whole-program tests against vokt.exe"
under_wine VOKT_EXE="$root/build-windows/vokt.exe" build/tests/cli/cli_tests
# Output files taking their place, Ctrl+C included (Wine turns SIGINT into
# it).
under_wine VOKT_EXE="$root/build-windows/vokt.exe" build/tests/cli/output_tests
stamp

echo "-- whole-program tests against quorvane.exe"
under_wine QUORVANE_EXE="$root/build-windows/quorvane.exe" build/tests/quorvane/quorvane_tests
stamp

echo "-- the same commands on both builds"
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
fixture=$work/fixture
mkdir -p "$fixture/folder"
known=$root/build/tests/known_streams
# The worked example stream (18 bytes packed into 14) at offset 3 of other data.
{ printf '\021\021\021'; "$known" packed worked_example; printf '\042\042'; } >"$fixture/game.bin"
"$known" plain longest_then_nearest >"$fixture/t.bin"
"$known" plain longest_then_nearest >"$fixture/caf$(printf '\303\251').bin"
"$known" packed cut_short >"$fixture/cut.bin"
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

echo "-- the same quorvane commands on both builds"
# Standard input and output carry bytes as they are (CR LF, Ctrl-Z and all),
# and names in any language reach the files they name.
qfixture=$work/qfixture
mkdir -p "$qfixture"
cp samples/marrowfen.bin "$qfixture/"
printf 'line one\r\nline\032two\r\n\000\377line one\r\n' >"$qfixture/$(printf '\343\202\262\343\203\274\343\203\240').txt"
printf 'abcabcXabcabcabc\r\n' >"$qfixture/caf$(printf '\303\251').bin"
# A build whose stream is given too small a room, so that it moves and its
# pointer follows.
cat >"$qfixture/marrowfen.toml" <<'EOF'
base = "marrowfen.bin"
output = "out/marrowfen-t.bin"
[[free]]
start = 0x5000
end = 0x6000
[[stream]]
name = "dialogue"
offset = 0x2000
room = 300
input = "script.txt"
pointers = [ { at = 0x100, format = "le16", check = false } ]
EOF
qcases=(
  "--version"
  "unpack marrowfen.bin 0x2000 -o -"
  "unpack marrowfen.bin \$2000"
  "info marrowfen.bin 2000 --tokens"
  "pack caf$(printf '\303\251').bin -o -"
  "pack $(printf '\343\202\262\343\203\274\343\203\240').txt caf$(printf '\303\251').bin --json"
  "pack - -o -|caf$(printf '\303\251').bin"
  "insert marrowfen.bin 2000 -|script.txt"
  "insert marrowfen.bin 10 caf$(printf '\303\251').bin"
  "build marrowfen.toml --depfile out/m.d"
  "build marrowfen.toml --json --dry-run"
  "frobnicate"
)
for i in "${!qcases[@]}"; do
  line=${qcases[$i]%%|*}
  input=/dev/null
  [ "$line" = "${qcases[$i]}" ] || input=${qcases[$i]#*|}
  read -r -a args <<<"$line"
  for side in linux windows; do
    rm -rf "$work/$side" && cp -a "$qfixture" "$work/$side"
    # the unpacked script, for the insert that reads it from standard input
    "$root/build/quorvane" unpack "$work/$side/marrowfen.bin" 2000 -o "$work/$side/script.txt" >/dev/null
    if [ $side = linux ]; then run=("$root/build/quorvane"); else run=(wine "$root/build-windows/quorvane.exe"); fi
    set +e
    (cd "$work/$side" && "${run[@]}" "${args[@]}" <"$input" >"$work/$side.out" 2>"$work/$side.err")
    echo $? >"$work/$side.status"
    set -e
  done
  if ! cmp -s "$work/linux.out" "$work/windows.out" ||
     ! cmp -s "$work/linux.err" "$work/windows.err" ||
     ! cmp -s "$work/linux.status" "$work/windows.status" ||
     ! diff -r "$work/linux" "$work/windows" >/dev/null; then
    echo "DIFFERENT: quorvane ${qcases[$i]}"
    diff <(od -c "$work/linux.out") <(od -c "$work/windows.out") | head -20 || true
    diff "$work/linux.err" "$work/windows.err" || true
    diff -r "$work/linux" "$work/windows" || true
    echo "status: $(cat "$work/linux.status") / $(cat "$work/windows.status")"
    exit 1
  fi
done
echo "   ${#qcases[@]} command lines: identical output, messages, status and files"
stamp

echo "-- console output"
# With a terminal for standard output, Wine gives vokt.exe a console and
# shows what it writes there on the terminal, in UTF-8, with cursor controls
# around each write; those are dropped before comparing. The terminal itself
# is told to leave line ends alone.
for name in "caf$(printf '\303\251').bin" "$(printf '\343\202\262\343\203\274\343\203\240').bin"; do
  rm -rf "$work/console" && mkdir "$work/console"
  "$known" plain longest_then_nearest >"$work/console/$name"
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
