# What the test stages share; each stage sources this file (it runs nothing
# by itself). Stages run from the repository's root.

# Parallel jobs for builds and test runs: VOKT_JOBS, or one a core.
jobs=${VOKT_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The slowest repetitions (the exhaustive tests under the sanitizers, every
# test under valgrind) run on a sample sized to the machine: all of them with
# 8 cores or more, every second test with 4 to 7, every fourth with 2 or 3,
# every eighth on one. Which tests of each stride run follows the commit, so
# that a run of a commit is repeatable, and successive commits run them all
# in turn. VOKT_SAMPLE=all runs every test whatever the machine.
if [ "${VOKT_SAMPLE:-}" = all ]; then
  sample_stride=1
else
  sample_stride=$(( (8 + jobs - 1) / jobs ))
fi
sample_offset=$(( 16#$(git rev-parse --short=6 HEAD 2>/dev/null || echo 0) % sample_stride + 1 ))

# CTest's arguments that pick the sample: every test when the stride is 1.
sample_args() {
  [ "$sample_stride" -gt 1 ] || return 0
  echo "-I $sample_offset,,$sample_stride"
}

# Says which sample ran ("every test", "1 in 4 (tests 3, 7, 11, ...)").
sample_text() {
  if [ "$sample_stride" -eq 1 ]; then
    echo "every test"
  else
    echo "1 in $sample_stride (tests $sample_offset, $((sample_offset + sample_stride)), ...; VOKT_SAMPLE=all runs all)"
  fi
}

# What the plain build of both programs and their tests needs (README's
# first command installs these through scripts/install-build-packages.sh).
build_packages=(cmake g++ make libgtest-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev zlib1g-dev ninja-build)

# What the benchmarks need on top (scripts/install-bench-packages.sh; bench/README.md).
bench_packages=(libbenchmark-dev libdeflate-dev liblz4-dev hyperfine xdelta3 bsdiff python3 gzip valgrind strace)

# Installs the Debian packages a stage needs, when any is missing: as root
# directly, otherwise through sudo where there is one. Without either it
# names them and stops, so a run never goes on half set up.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "== installing ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "missing packages (${missing[*]}), and neither root nor sudo: install them first" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  # One package-list update per run of the stages, however many install.
  if [ -z "${VOKT_APT_UPDATED:-}" ]; then
    "${as_root[@]}" apt-get update -qq
    export VOKT_APT_UPDATED=1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures the plain build in build/ unless it is there already.
ensure_plain_build() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DVOKT_WERROR=ON >/dev/null
  fi
}

# A stage started by scripts/test.sh finds these already defined.
export -f need_packages ensure_plain_build sample_args sample_text
