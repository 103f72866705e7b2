#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) in
# build-fuzz and runs each one for SECONDS (default 30), as many at once as
# there are processors. Each starts from its seeds and regression inputs in
# fuzz/corpus/<target>/ (new inputs it finds go to build-fuzz/corpus/), and
# any finding (crash, broken property, leak, hang, runaway memory) fails the
# script; the input is kept in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
dir=build-fuzz
jobs=$(nproc)

cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DTOLVEX_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$jobs" --target fuzz_all

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/findings" "$dir/fuzz-logs"

# run_target NAME: one bounded run; its log and exit status go to
# build-fuzz/fuzz-logs/NAME.log and NAME.status.
run_target() {
  local name=$1 status=0
  mkdir -p "$dir/corpus/$name"
  # The outer limit stops a report that never ends: libFuzzer's out-of-memory
  # report first profiles the whole heap, which can take minutes.
  timeout -k 10 $((seconds + 90)) \
    "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/findings/$name-" -print_final_stats=1 \
    "$dir/corpus/$name" "fuzz/corpus/$name" >"$dir/fuzz-logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$dir/fuzz-logs/$name.status"
}

targets=()
for d in fuzz/corpus/*/; do
  targets+=("$(basename "$d")")
done
rm -f "$dir"/fuzz-logs/*.status
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
done
wait

failed=()
for name in "${targets[@]}"; do
  if [ "$(cat "$dir/fuzz-logs/$name.status" 2>/dev/null || echo 1)" = 0 ]; then
    echo "fuzz_$name: $(grep -m1 -o 'Done [0-9]* runs' "$dir/fuzz-logs/$name.log" || echo done)"
  else
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo "=== fuzz_$name found a fault:"
    grep -A40 -m1 -E '^==[0-9]+==|property broken|runtime error' "$dir/fuzz-logs/$name.log" || \
      tail -40 "$dir/fuzz-logs/$name.log"
  done
  echo "inputs kept in $dir/findings/:"
  ls -1 "$dir/findings/"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds}s each, no findings"
