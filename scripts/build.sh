#!/usr/bin/env bash
# Configures and builds one tree with its tests: scripts/build.sh [DIR [SANITIZER]]
# DIR defaults to build; SANITIZER is empty, "address" or "thread". The normal
# tree is a Release build; a sanitizer tree keeps debug information for its
# reports. The normal tree is built with warnings as errors; sanitizer trees
# are not, since GCC's warnings change under instrumentation.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
san=${2:-}
jobs=$(nproc)
type=(-DTOLVEX_WERROR=ON)
[ -n "$san" ] && type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_WERROR=OFF)
cmake -S . -B "$dir" -DBUILD_TESTING=ON -DTOLVEX_SANITIZE="$san" "${type[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
