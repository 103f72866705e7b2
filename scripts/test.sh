#!/usr/bin/env bash
# Installs dependencies, builds, and runs every test: the normal build, a
# check of the Debian package made from it and one of the demo, then the
# same tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# concurrent client and fan-out tests under ThreadSanitizer, then the fuzz
# targets.
# scripts/test.sh --quick runs the normal build and those two checks only.
#
# A failed stage does not stop the others: every stage runs, except one whose
# build failed (its tests would run the binaries of an earlier build). The
# last lines say how each stage went, one line each, and the status is 1 when
# any stage failed or was skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
# deps.sh --dev installs Chromium, so the browser checks of the HTML pages
# must run here rather than be skipped.
export TOLVEX_REQUIRE_BROWSER=1
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

summary=()
failed=0
# stage NAME COMMAND...: runs COMMAND and records how it went.
stage() {
  local name=$1
  shift
  echo "test.sh: == $name" >&2
  : >"$log"
  if "$@"; then
    summary+=("pass  $name$(ctest_line)")
    return 0
  fi
  summary+=("FAIL  $name$(ctest_line)")
  failed=1
  return 1
}
# skip NAME WHY: records a stage left out.
skip() {
  summary+=("skip  $1 ($2)")
  failed=1
}
# CTest's own summary line of the stage that just ran, if it ran CTest.
ctest_line() {
  local line
  line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n1)
  [ -n "$line" ] && echo ": $line"
}

run_ctest() {  # DIR [ctest args...]
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "$@" | tee "$log"
}
asan_ctest() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build-asan
}
tsan_ctest() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -L concurrency
}

stage deps scripts/deps.sh --dev
if stage build scripts/build.sh build; then
  stage tests run_ctest build
  stage package scripts/check-package.sh build
  stage demo scripts/check-demo.sh
else
  for s in tests package demo; do skip "$s" "build failed"; done
fi
if [ $quick = 0 ]; then
  if stage build-asan scripts/build.sh build-asan address; then
    stage tests-asan asan_ctest
  else
    skip tests-asan "build-asan failed"
  fi
  # Only the binaries of the tests that run under it.
  if stage build-tsan scripts/build.sh build-tsan thread concurrency_tests; then
    stage tests-tsan tsan_ctest
  else
    skip tests-tsan "build-tsan failed"
  fi
  # every fuzz target for 30 s, as many at once as there are processors
  stage fuzz scripts/fuzz.sh 30
fi

echo "test.sh: stages:"
for line in "${summary[@]}"; do echo "test.sh:   $line"; done
if [ $failed = 0 ]; then
  echo "test.sh: every stage passed"
else
  echo "test.sh: some stage failed"
fi
exit $failed
