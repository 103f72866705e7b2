#!/usr/bin/env bash
# Configures and builds one tree with its tests: scripts/build.sh [DIR [SANITIZER]]
# DIR defaults to build; SANITIZER is empty, "address" or "thread". The normal
# tree is a Release build; a sanitizer tree keeps debug information for its
# reports.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
san=${2:-}
jobs=$(nproc)
type=()
[ -n "$san" ] && type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B "$dir" -DBUILD_TESTING=ON -DTOLVEX_SANITIZE="$san" "${type[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
