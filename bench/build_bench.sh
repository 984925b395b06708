#!/usr/bin/env bash
# Whole-process timing of `quorvane build` with hyperfine, on a made-up
# translation: 300 streams of 1 to 64 KiB of real data (the licence texts in
# /usr/share/common-licenses and the machine code of /usr/bin/bash, in turn),
# 10 of which grow past their rooms and must move into free space, each with
# a 32-bit pointer that must follow it.
#
#   build -j 4, cold cache   vs  the same work as 300 `quorvane insert` runs
#                                 in a shell loop (the 10 that grow inserted
#                                 into the free space with --room, and their
#                                 pointers written with printf and dd)
#   rebuild, one input changed, warm cache   vs  build -j 4, cold cache
#
# Both sides start from a fresh copy of the image on every run (hyperfine
# --prepare), and the rebuild's input gets new bytes before every run, so
# that each run finds exactly one stream missing from the cache. The ratios
# are of the mean times; the targets are 3 (insert loop / build) and 0.10
# (rebuild / build).
#
#   bench/build_bench.sh                        build quorvane (Release) and time it
#   VOKT_BENCH_RUNS=10 bench/build_bench.sh     steadier
#   VOKT_BENCH_WORK=/tmp/b bench/build_bench.sh  keep the files there
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOKT_BENCH_BUILD:-$here/build-bench}"
runs="${VOKT_BENCH_RUNS:-5}"

for tool in hyperfine python3 cmake; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian package: $tool)" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVOKT_BUILD_TESTS=OFF \
  -DVOKT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target quorvane -j4 >/dev/null
quorvane="$(realpath "${QUORVANE:-$build/quorvane}")"

if [ -n "${VOKT_BENCH_WORK:-}" ]; then  # a folder to keep, to look at afterwards
  work=$VOKT_BENCH_WORK
  rm -rf "$work" && mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# The inputs as the game shipped them (orig/), packed into the base image.
python3 - <<'EOF'
import glob, os
text = b"".join(open(p, "rb").read() for p in sorted(glob.glob("/usr/share/common-licenses/*"))
                if os.path.isfile(p))
code = open("/usr/bin/bash", "rb").read()
os.makedirs("orig")
x = 12345
for i in range(300):
    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
    size = 1024 + x % (64 * 1024 - 1024)
    pool = text if i % 2 == 0 else code
    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
    start = x % (len(pool) - size)
    open("orig/%03d.bin" % i, "wb").write(pool[start:start + size])
EOF
"$quorvane" pack orig/*.bin -j 4 >/dev/null
python3 - <<'EOF'
import os, struct
streams = [open("orig/%03d.cmp.bin" % i, "rb").read() for i in range(300)]
image = bytearray(b"\xAA" * 0x1000)
offsets = []
for s in streams:
    offsets.append(len(image))
    image += s
free_start = len(image)
image += b"\xFF" * (2 << 20)
for i, off in enumerate(offsets):
    image[0x100 + 4 * i:0x104 + 4 * i] = struct.pack("<I", off)
open("base.bin", "wb").write(image)

# The translation: 10 inputs grow by 3 KiB of other text, the rest are as
# they were; every stream is packed again either way.
os.makedirs("new")
grow = [i for i in range(300) if os.path.getsize("orig/%03d.bin" % i) < 60000][:10]
other = open("/usr/share/common-licenses/GPL-3", "rb").read()
lines = ["base = \"base.bin\"", "output = \"out/new.bin\"", "mode = \"greedy\"", "",
         "[[free]]", "start = 0x%X" % free_start, "end = 0x%X" % len(image), ""]
loop = ["set -e"]
at = free_start
for i, off in enumerate(offsets):
    data = open("orig/%03d.bin" % i, "rb").read()
    if i in grow:
        data += other[i * 100:i * 100 + 3072]
    open("new/%03d.bin" % i, "wb").write(data)
    lines += ["[[stream]]", "offset = 0x%X" % off, "input = \"new/%03d.bin\"" % i,
              "pointers = [ { at = 0x%X, format = \"le32\" } ]" % (0x100 + 4 * i), ""]
    if i in grow:
        loop.append("$Q insert work.bin 0x%X new/%03d.bin --room 65535 >/dev/null" % (at, i))
        loop.append("printf '%s' | dd of=work.bin bs=1 seek=%d conv=notrunc status=none"
                    % ("".join("\\%03o" % b for b in struct.pack("<I", at)), 0x100 + 4 * i))
        at += 65535
    else:
        loop.append("$Q insert work.bin 0x%X new/%03d.bin >/dev/null" % (off, i))
open("m.toml", "w").write("\n".join(lines))
open("insert_loop.sh", "w").write("\n".join(loop) + "\n")
open("grown", "w").write("new/%03d.bin\n" % grow[0])
EOF
export Q="$quorvane"
# The inserts' loop must give what the build gives, stream for stream.
cp base.bin work.bin && bash insert_loop.sh
"$quorvane" build m.toml -j 4 --no-cache >/dev/null
echo "$(du -sh orig | cut -f1) of inputs; image $(stat -c %s base.bin) bytes"
echo "$("$quorvane" build m.toml -j 4 --no-cache --json | python3 -c '
import json, sys
j = json.load(sys.stdin)
print("%d streams, %d moved, %d pointers" % (len(j["streams"]), j["moved"], j["pointers"]))')"

# A rebuild's one changed input: 16 new bytes at its start every run.
changed="new/150.bin"
printf '%s\n' "head -c 16 /dev/urandom | dd of=$changed bs=1 conv=notrunc status=none" >change.sh
"$quorvane" build m.toml -j 4 --cache warm >/dev/null

hyperfine -N --style none --runs "$runs" --export-json times.json \
  --prepare 'rm -rf cold' -n "build -j 4, cold cache" "$quorvane build m.toml -j 4 --cache cold" \
  --prepare 'cp base.bin work.bin' -n "300 inserts" "bash insert_loop.sh" \
  --prepare 'bash change.sh' -n "rebuild, one input changed" \
  "$quorvane build m.toml -j 4 --cache warm" >/dev/null 2>hyperfine.err ||
  { cat hyperfine.err >&2; exit 1; }
python3 - "$(hyperfine --version)" "$runs" <<'EOF'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open("times.json"))["results"]}
build, loop, rebuild = r["build -j 4, cold cache"], r["300 inserts"], r["rebuild, one input changed"]
print("%s; %s runs each" % (sys.argv[1], sys.argv[2]))
print()
print("| job | seconds | against | ratio | target | met |")
print("|---|---|---|---|---|---|")
print("| build -j 4, cold cache | %.3f | 300 inserts: %.3f s | %.1f times as fast | 3 | %s |"
      % (build, loop, loop / build, "yes" if loop / build >= 3 else "no"))
print("| rebuild, one input changed | %.3f | the cold build | %.3f | under 0.10 | %s |"
      % (rebuild, rebuild / build, "yes" if rebuild / build < 0.10 else "no"))
EOF
