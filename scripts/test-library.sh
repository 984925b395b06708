#!/usr/bin/env bash
# The codec as a library that other programs build on:
#   1. libvokt.so exports the C interface (vokt.h, vokt_patch.h), nothing else;
#   2. the public headers compile alone: vokt.h as C89 and as C++98,
#      vokt/codec.hpp as C++17;
#   3. `cmake --install` into a temporary prefix, then moved elsewhere (the
#      package files must not hold the prefix): programs, man pages, headers,
#      both libraries, the CMake package, vokt.pc and the documents are there,
#      the codec's own headers are not; into /usr/local (under DESTDIR) the
#      Python module goes where the system's python3 looks;
#   4. the examples as consumers of that prefix, as README.md gives them:
#      examples/c through pkg-config with an rpath, examples/cpp through
#      find_package with the shared and the static library, examples/python
#      with the installed module, which must load the prefix's library by
#      itself; each runs its round trip (that README.md shows each as it is, is a CTest test:
#      readme_shows_examples);
#   5. the Python module's tests, with the system's python3;
#   6. cpack's Debian package, unpacked in a scratch root: its control data,
#      its files, and the C example, the Python module and vokt working from
#      there.
# scripts/test.sh runs it after the native build; run alone, it builds what
# it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source scripts/lib.sh
need_packages cmake g++ gcc make binutils pkg-config python3 dpkg-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
python=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1  # no __pycache__ in the source tree
version=$(sed -n 's/^project(vokt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
# The examples print one line saying what they packed.
check_roundtrip() {
  local what=$1 output=$2
  [[ $output == *"bytes packed into"*"and back" ]] || fail "$what: printed \"$output\""
  echo "   $what: $output"
}
needs_libvokt() { grep -q "NEEDED.*\[libvokt\.so\.$major\]" <<<"$(readelf -d "$1")"; }

echo "-- native build (build/)"
ensure_plain_build
cmake --build build -j "$jobs" >/dev/null

echo "-- what libvokt.so exports"
lib=build/libvokt.so.$major
grep -q "SONAME.*\[libvokt\.so\.$major\]" <<<"$(readelf -d "$lib")" || fail "$lib: no SONAME libvokt.so.$major"
exports=$(nm -D --defined-only "$lib" | awk '{print $3}')
# C functions only: the C++ headers are inline over them, and the codec's
# insides (namespace vokt) stay hidden.
others=$(grep -v -E '^vokt_[a-z0-9_]+$' <<<"$exports" || true)
[ -z "$others" ] || fail "$lib exports more than the C interface:"$'\n'"$(c++filt <<<"$others")"
for f in vokt_pack_bound vokt_pack vokt_packer_new vokt_packer_pack vokt_packer_free vokt_unpack \
         vokt_packed_size vokt_unpacked_size vokt_status_text vokt_version vokt_walk_stream \
         vokt_describe_stream vokt_scanner_new vokt_scanner_feed vokt_scanner_finish \
         vokt_scanner_streams vokt_scanner_free vokt_patch_create vokt_patch_apply \
         vokt_patch_describe vokt_bytes_free vokt_crc32 vokt_plan_insert vokt_insert_mode_name \
         vokt_text_table_read vokt_text_table_free vokt_text_dump vokt_text_encode vokt_text_free \
         vokt_text_status_text; do
  grep -q -x -F -- "$f" <<<"$exports" || fail "$lib does not export $f"
done
echo "   $(wc -l <<<"$exports") names, all of vokt.h, vokt_patch.h, vokt_insert.h and vokt_text.h"

echo "-- install into a temporary prefix"
cmake --install build --prefix "$work/staged" >/dev/null
prefix=$work/prefix
mv "$work/staged" "$prefix"
for f in bin/vokt bin/quorvane share/man/man1/vokt.1 share/man/man1/quorvane.1 \
         share/doc/vokt/LICENSE share/doc/vokt/NEWS.md share/doc/vokt/copyright include/vokt.h include/vokt_patch.h include/vokt_insert.h include/vokt_text.h include/vokt/codec.hpp include/vokt/export.h include/vokt/scan.hpp include/vokt/patch.hpp \
         include/vokt/version.h lib/libvokt.a lib/libvokt.so lib/libvokt.so.$major \
         lib/libvokt.so.$version lib/cmake/vokt/voktConfig.cmake \
         lib/cmake/vokt/voktConfigVersion.cmake lib/cmake/vokt/voktTargets.cmake \
         lib/pkgconfig/vokt.pc lib/python3/dist-packages/vokt.py share/doc/vokt/README.md; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./vokt.h ./vokt/codec.hpp ./vokt/export.h ./vokt/patch.hpp ./vokt/scan.hpp ./vokt/version.h ./vokt_insert.h ./vokt_patch.h ./vokt_text.h " ] ||
  fail "installed headers: $headers"
grep -q "VOKT_VERSION_STRING \"$version\"" "$prefix/include/vokt/version.h" ||
  fail "version.h does not say $version"
! grep -r -q -F "$work/staged" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" ||
  fail "the package files name the prefix they were installed to"
# quorvane's page is made from its help texts: every command is in it.
for command in unpack pack insert info scan; do
  grep -q -x "\.SS $command" "$prefix/share/man/man1/quorvane.1" ||
    fail "quorvane.1 has no section for $command"
done
# It has the subcommands' texts, and the manifest's keys from the README.
grep -q -x "\.SS patch create" "$prefix/share/man/man1/quorvane.1" ||
  fail "quorvane.1 has no section for patch create"
grep -q -x "\.SH THE MANIFEST" "$prefix/share/man/man1/quorvane.1" ||
  fail "quorvane.1 has no section on the manifest"
# Shell completion, written by quorvane from its command tree: bash's offers
# the commands.
for f in share/bash-completion/completions/quorvane share/zsh/site-functions/_quorvane; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
grep -q '"patch:create") level="patch create"' "$prefix/share/bash-completion/completions/quorvane" ||
  fail "the bash completion does not know patch create"
echo "   $(cd "$prefix" && find . -type f -o -type l | wc -l) files, moved after installing"

# The default prefix: the module must land where Debian's python3 looks.
DESTDIR=$work/dest cmake --install build --prefix /usr/local >/dev/null
module=$(cd "$work/dest" && find usr/local -name vokt.py)
$python -c 'import sys; sys.exit(0 if "/" + sys.argv[1].rsplit("/", 1)[0] in sys.path else 1)' \
  "$module" || fail "/$module is not on the path of $python"
echo "   into /usr/local: /$module, on $python's path"

echo "-- the public headers alone"
for std in c89 c99; do
  gcc -std=$std -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" \
    -x c - <<<'#include <vokt.h>' || fail "vokt.h as $std"
  gcc -std=$std -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" \
    -x c - <<<'#include <vokt_insert.h>' || fail "vokt_insert.h as $std"
done
g++ -std=c++98 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" \
  -x c++ - <<<'#include <vokt.h>' || fail "vokt.h as C++98"
for header in vokt/codec.hpp vokt/scan.hpp vokt/patch.hpp vokt_patch.h vokt_insert.h; do
  g++ -std=c++17 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" \
    -x c++ - <<<"#include <$header>" || fail "$header as C++17"
done
for header in vokt_patch.h vokt_insert.h; do
  gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" \
    -x c - <<<"#include <$header>" || fail "$header as C99"
done
echo "   vokt.h as C89, C99 and C++98; vokt_patch.h and vokt_insert.h as C99; the C++ headers as C++17"

echo "-- consumers of the installed library"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion vokt)" = "$version" ] || fail "pkg-config: version is not $version"
# shellcheck disable=SC2046 # pkg-config's flags are words
gcc -std=c89 -pedantic-errors -Wall -Wextra -Werror examples/c/roundtrip.c \
  $(pkg-config --cflags --libs vokt) -o "$work/c-roundtrip"
needs_libvokt "$work/c-roundtrip" || fail "the C example does not load libvokt.so.$major"
check_roundtrip "C, pkg-config" "$(LD_LIBRARY_PATH=$prefix/lib "$work/c-roundtrip")"
# As README.md gives it: with an rpath, and no LD_LIBRARY_PATH.
# shellcheck disable=SC2046
gcc -std=c89 examples/c/roundtrip.c $(pkg-config --cflags --libs vokt) -Wl,-rpath,"$prefix/lib" \
  -o "$work/c-rpath"
check_roundtrip "C, pkg-config and an rpath" "$(env -u LD_LIBRARY_PATH "$work/c-rpath")"
# The patch calls, through pkg-config: the same patches as quorvane makes.
# shellcheck disable=SC2046
gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror examples/c/patch.c \
  $(pkg-config --cflags --libs vokt) -Wl,-rpath,"$prefix/lib" -o "$work/c-patch"
cp samples/marrowfen.bin "$work/orig.bin"
cp samples/marrowfen.bin "$work/edited.bin"
printf 'a new line of dialogue' | dd of="$work/edited.bin" bs=1 seek=5000 conv=notrunc status=none
printf 'and more at the end' >>"$work/edited.bin"
for kind in ips bps; do
  "$work/c-patch" "$work/orig.bin" "$work/edited.bin" "$work/c.$kind" >/dev/null ||
    fail "the C patch example ($kind)"
  "$prefix/bin/quorvane" -q patch create "$work/orig.bin" "$work/edited.bin" -o "$work/q.$kind" >/dev/null
  cmp -s "$work/c.$kind" "$work/q.$kind" || fail "the C example's $kind patch is not quorvane's"
done
echo "   C, pkg-config: IPS and BPS patches byte for byte quorvane's"
# The same, linked statically (pkg-config --static: libvokt.a and what it
# needs): the patch calls, the insert planning and game text are in the static
# library.
# shellcheck disable=SC2046
gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror examples/c/patch.c $(pkg-config --cflags vokt) \
  $(pkg-config --static --libs vokt | sed 's/-lvokt/-Wl,-Bstatic -lvokt -Wl,-Bdynamic/') \
  -o "$work/c-patch-static"
! needs_libvokt "$work/c-patch-static" || fail "the static C patch example loads libvokt"
defined=$(nm --defined-only "$prefix/lib/libvokt.a" 2>/dev/null | awk '$2 == "T" {print $3}')
for f in vokt_pack vokt_scanner_new vokt_patch_create vokt_patch_describe vokt_crc32 \
         vokt_plan_insert vokt_text_table_read vokt_text_dump vokt_text_encode; do
  grep -q -x -F -- "$f" <<<"$defined" || fail "libvokt.a does not define $f"
done
for kind in ips bps; do
  "$work/c-patch-static" "$work/orig.bin" "$work/edited.bin" "$work/s.$kind" >/dev/null ||
    fail "the static C patch example ($kind)"
  cmp -s "$work/s.$kind" "$work/q.$kind" || fail "the static C example's $kind patch is not quorvane's"
done
echo "   C, pkg-config --static: the same patches, without libvokt.so"
unset PKG_CONFIG_PATH

for target in vokt::codec vokt::codec_static; do
  dir=$work/cpp-${target#vokt::}
  cmake -S examples/cpp -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DVOKT_TARGET=$target \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$dir" >/dev/null
  if [ $target = vokt::codec ]; then
    needs_libvokt "$dir/roundtrip" || fail "$target: the C++ example does not load libvokt"
  else
    ! needs_libvokt "$dir/roundtrip" || fail "$target: the C++ example loads libvokt"
  fi
  # The shared one finds libvokt by the path CMake builds into it.
  check_roundtrip "C++, find_package, $target" "$("$dir/roundtrip")"
  # <vokt/patch.hpp>: quorvane's patches, and a damaged one refused.
  for kind in ips bps; do
    out=$("$dir/patch" "$work/orig.bin" "$work/edited.bin" "$work/cpp.$kind") ||
      fail "$target: the C++ patch example ($kind)"
    cmp -s "$work/cpp.$kind" "$work/q.$kind" || fail "$target: the C++ $kind patch is not quorvane's"
  done
  [[ $out == *"damaged: 83 "* ]] || fail "$target: a damaged BPS patch: $out"
done
echo "   C++, find_package: <vokt/patch.hpp> makes quorvane's patches, shared and static"

# The installed module finds the library of its prefix by itself (the prefix
# was moved after installing, and the loader's path does not hold it).
out=$(env -u LD_LIBRARY_PATH -u VOKT_LIBRARY PYTHONPATH=$prefix/lib/python3/dist-packages \
  $python examples/python/roundtrip.py)
check_roundtrip "Python, installed module" "$(head -1 <<<"$out")"
loaded=$(env -u LD_LIBRARY_PATH -u VOKT_LIBRARY PYTHONPATH=$prefix/lib/python3/dist-packages \
  $python -c 'import vokt; print(vokt._lib._name)')
[ "$loaded" = "$prefix/lib/libvokt.so.$major" ] || fail "the installed module loaded $loaded"
[[ $(sed -n 2p <<<"$out") == "cut short: CUT_SHORT - "?* ]] ||
  fail "Python example: $(sed -n 2p <<<"$out")"

echo "-- Python module tests ($($python --version))"
if ! out=$(VOKT_LIBRARY=$root/$lib $python -m unittest discover -s bindings/python 2>&1); then
  echo "$out"
  fail "Python module tests"
fi
tail -3 <<<"$out"

echo "-- Debian package (cpack)"
cpack --config build/CPackConfig.cmake -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/deb/vokt_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
[ "$(dpkg-deb -f "$deb" Package)" = vokt ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends: $depends"
dpkg-deb -e "$deb" "$work/control"
grep -q -x "libvokt $major vokt (>= $version)" "$work/control/shlibs" || fail "shlibs"
scratch=$work/scratch
dpkg -x "$deb" "$scratch"
for f in usr/bin/vokt usr/include/vokt.h usr/include/vokt/codec.hpp usr/include/vokt/version.h \
         usr/lib/libvokt.so.$version usr/lib/libvokt.so.$major usr/lib/libvokt.so \
         usr/lib/libvokt.a usr/lib/cmake/vokt/voktConfig.cmake usr/lib/pkgconfig/vokt.pc \
         usr/lib/python3/dist-packages/vokt.py usr/share/doc/vokt/README.md \
         usr/share/doc/vokt/copyright usr/share/doc/vokt/LICENSE usr/share/man/man1/vokt.1 \
         usr/share/man/man1/quorvane.1 usr/bin/quorvane; do
  [ -e "$scratch/$f" ] || fail "not in the package: $f"
done
for f in usr/share/bash-completion/completions/quorvane usr/share/zsh/vendor-completions/_quorvane; do
  [ -e "$scratch/$f" ] || fail "not in the package: $f"
done
[ -z "$(find "$scratch" -name '*.h' -path '*codec/*')" ] || fail "the package holds codec headers"
PKG_CONFIG_PATH=$scratch/usr/lib/pkgconfig gcc -std=c89 -pedantic-errors examples/c/roundtrip.c \
  $(PKG_CONFIG_PATH=$scratch/usr/lib/pkgconfig pkg-config --cflags --libs vokt) -o "$work/c-deb"
check_roundtrip "C, from the package" "$(LD_LIBRARY_PATH=$scratch/usr/lib "$work/c-deb")"
loaded=$(env -u LD_LIBRARY_PATH -u VOKT_LIBRARY PYTHONPATH=$scratch/usr/lib/python3/dist-packages \
  $python -c 'import vokt; print(vokt._lib._name)')
[ "$loaded" = "$scratch/usr/lib/libvokt.so.$major" ] || fail "the packaged module loaded $loaded"
[[ $(dpkg-deb -f "$deb" Description) == *"MIT licence"* ]] || fail "the package does not name its licence"
# The packaged vokt unpacks the sample as the built one does.
for side in built packaged; do
  mkdir "$work/$side" && cp samples/marrowfen.bin "$work/$side/"
  if [ $side = built ]; then exe=$root/build/vokt; else exe=$scratch/usr/bin/vokt; fi
  (cd "$work/$side" && "$exe" marrowfen.bin 2000 >console.txt)
done
diff -r "$work/built" "$work/packaged" >/dev/null || fail "the packaged vokt differs from the built one"
echo "   $(dpkg-deb -c "$deb" | grep -c -v '/$') files; Depends: $depends"
echo "-- library tests passed"
