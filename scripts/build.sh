#!/usr/bin/env bash
# Configures and builds one tree with its tests: scripts/build.sh [DIR [SANITIZER [TARGET...]]]
# DIR defaults to build; SANITIZER is empty, "address" or "thread"; TARGETs,
# when given, are built instead of every target. The normal
# tree is a Release build; a sanitizer tree keeps debug information for its
# reports. Every tree is built with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
san=${2:-}
targets=("${@:3}")
jobs=$(nproc)
# A sanitizer build of the larger test files takes up to about 1.5 GB per
# compiler; on a machine with many cores and little memory free, as many jobs
# as cores get compilers killed for memory. So the jobs are also bounded by
# the memory available, at 1.5 GB each.
avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
by_mem=$((avail_kb / 1536000))
[ "$by_mem" -lt 1 ] && by_mem=1
[ -n "$avail_kb" ] && [ "$avail_kb" -gt 0 ] && [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
type=(-DTOLVEX_WERROR=ON)
[ -n "$san" ] && type+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B "$dir" -DBUILD_TESTING=ON -DTOLVEX_SANITIZE="$san" "${type[@]}" >/dev/null
cmake --build "$dir" -j"$jobs" ${targets[@]:+--target "${targets[@]}"}
