#!/usr/bin/env bash
# Installs dependencies, builds, and runs every test: the normal build, a
# check of the Debian package made from it and one of the demo, then the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# concurrent client and fan-out tests under ThreadSanitizer, then the fuzz
# targets.
# scripts/test.sh --quick runs the normal build and those two checks only.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
scripts/deps.sh --dev
jobs=$(nproc)

run_ctest() {  # DIR [ctest args...]
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "$@"
}

scripts/build.sh build
run_ctest build
scripts/check-package.sh build
scripts/check-demo.sh
[ $quick = 1 ] && exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan address
run_ctest build-asan

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
scripts/build.sh build-tsan thread
run_ctest build-tsan -L concurrency

scripts/fuzz.sh 30  # every fuzz target for 30 s, as many at once as there are processors
