#!/usr/bin/env bash
# Puts this build next to another one (an earlier commit built into a folder
# of its own), in one run against the same fake gateways: list, stream and
# fan-out, as ratios this / other (below 1: this build took less): the median
# wall time, the processor time and the peak resident size.
#
#   bench/versus_build.sh BUILD_DIR OTHER_BUILD_DIR [RUNS]
#
# Both folders hold tolvex-cli; the gateways are BUILD_DIR's fake-gateway.
# RUNS is the number of timed runs per command (default 10). Needs
# hyperfine, jq and /usr/bin/time.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR OTHER_BUILD_DIR [RUNS]}
other=$(cd "${2:?usage: $0 BUILD_DIR OTHER_BUILD_DIR [RUNS]}" && pwd)
runs=${3:-10}
source "$(dirname "$0")/lib.sh"
bench_setup "$build" hyperfine jq /usr/bin/time
new=$TOLVEX
old=$other/tolvex-cli
[[ -x "$old" ]] || { echo "missing $old" >&2; exit 2; }
export HOME=$WORK  # no configuration file of the user's
key=test-key

start_gateway --keep --models-count 100000
url_list=$(url)
start_gateway --keep --chunks 100000
url_stream=$(url)
start_gateway --keep --models-count 10000
url_fan=$(url)
start_gateway --keep --models-count 1000 --delay-ms 200
url_slow=$(url)

# The median of the runs (one slow run in a busy machine moves a mean far),
# and the processor time, user and system, of the mean run.
median() { jq -r ".results[$2].median" "$1"; }
cpu() { jq -r ".results[$2] | .user + .system" "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
peak_kib() {
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
hf() { hyperfine --shell=bash --output=pipe --warmup 2 --runs "$runs" --style basic "$@"; }

# name, then the arguments after the binary
cases=(
  "list --format names, 100,000 models|list -u $url_list -k $key --format names"
  "list table, 100,000 models|list -u $url_list -k $key"
  "call, 100,000-piece stream|call -u $url_stream -k $key gpt-4o -m hi"
  "call-all -w 256, 10,000 instant calls|call-all -u $url_fan -k $key -w 256 -m hi"
  "call-all -w 100, 1,000 calls of 200 ms|call-all -u $url_slow -k $key -w 100 -m hi"
)
printf '%-40s %10s %10s %7s %7s %10s %10s %7s\n' case "this s" "other s" ratio "cpu" "this KiB" "other KiB" ratio
i=0
for c in "${cases[@]}"; do
  name=${c%%|*}
  args=${c#*|}
  # Both give the same output before their times mean anything (the
  # latencies of call-all differ by nature: only its line count is compared).
  if [[ $args == call-all* ]]; then
    [[ $($new $args | wc -l) == $($old $args | wc -l) ]] || { echo "outputs differ: $name" >&2; exit 1; }
  else
    cmp <($new $args) <($old $args) || { echo "outputs differ: $name" >&2; exit 1; }
  fi
  hf --export-json "$WORK/c$i.json" -n this "$new $args" -n other "$old $args" >"$WORK/c$i.log"
  t_new=$(median "$WORK/c$i.json" 0)
  t_old=$(median "$WORK/c$i.json" 1)
  c_new=$(cpu "$WORK/c$i.json" 0)
  c_old=$(cpu "$WORK/c$i.json" 1)
  m_new=$(peak_kib "$new $args")
  m_old=$(peak_kib "$old $args")
  printf '%-40s %10.4f %10.4f %7s %7s %10s %10s %7s\n' "$name" "$t_new" "$t_old" "$(ratio "$t_new" "$t_old")" \
    "$(ratio "$c_new" "$c_old")" \
    "$m_new" "$m_old" "$(ratio "$m_new" "$m_old")"
  i=$((i + 1))
done
