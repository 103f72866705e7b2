#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh [DIR [SANITIZER]]
# DIR defaults to build; SANITIZER is empty, "address" or "thread".
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
san=${2:-}
jobs=$(nproc)
cmake -S . -B "$dir" -DTOLVEX_SANITIZE="$san" >/dev/null
cmake --build "$dir" -j"$jobs"
