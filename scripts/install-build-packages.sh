#!/usr/bin/env bash
# Installs the Debian packages that building both programs and their tests
# needs, when any is missing: README's first command runs it on a fresh
# machine. As root it installs them directly, as a user through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
need_packages "${build_packages[@]}"
