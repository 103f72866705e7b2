#!/usr/bin/env bash
# The same content in two shapes, side by side in one run: the plain shape
# (the members the fake gateway writes by default) and the real shape that
# hosted services send (fake-gateway --shape real: extra members in list
# entries, answers and stream events, which the reader skips).
#
#   bench/shape_bench.sh BUILD_DIR [BASE_CLI]
#
# BASE_CLI, when given, is an earlier tolvex-cli run on the plain shape next
# to this one, for the no-regression check. Needs hyperfine and /usr/bin/time.
# Targets, real / plain:
#   call of a 100,000-piece stream, wall time          <= 1.3
#   call-all -w 256 over 10,000 instant answers, wall  <= 1.15
#   list -f names of 100,000 models, peak memory       <= 1.3
# RUNS sets the timed runs per command (default 10).

set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [BASE_CLI]}
base=${2:-}
runs=${RUNS:-10}
source "$(dirname "$0")/lib.sh"
bench_setup "$build" hyperfine /usr/bin/time
cli=$TOLVEX
export HOME=$WORK TOLVEX_API_KEY=test-key
unset NO_COLOR TERM TOLVEX_VERBOSE

median() { jq -r ".results[$2].median" "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "ok" : "MISSED") }'; }
peak_kib() { /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }
hf() { hyperfine --shell=bash --output=pipe --warmup 2 --runs "$runs" --style basic "$@"; }

# Two gateways per case, one per shape.
gateways() {  # ARGS...: sets PLAIN and REAL to their URLs
  start_gateway --keep "$@"
  PLAIN=$(url)
  start_gateway --keep --shape real "$@"
  REAL=$(url)
}

gateways --chunks 100000 --models-count 1
s_plain="$cli call gen-model-000001 -u $PLAIN -m hi"
s_real="$cli call gen-model-000001 -u $REAL -m hi"
gateways --models-count 10000
f_plain="$cli call-all -u $PLAIN -m hi -w 256 -t 60"
f_real="$cli call-all -u $REAL -m hi -w 256 -t 60"
gateways --models-count 100000
l_plain="$cli list -u $PLAIN -f names"
l_real="$cli list -u $REAL -f names"

# The outputs must agree before their figures mean anything.
cmp <(eval "$s_plain") <(eval "$s_real") || { echo "stream outputs differ" >&2; exit 1; }
cmp <(eval "$l_plain") <(eval "$l_real") || { echo "list outputs differ" >&2; exit 1; }

extra=()
if [[ -n "$base" ]]; then
  extra=(-n "stream plain (base)" "${s_plain/#$cli/$base}")
fi
echo "== stream: 100,000 pieces"
hf --export-json "$WORK/s.json" -n "stream plain" "$s_plain" -n "stream real" "$s_real" "${extra[@]}"
[[ -n "$base" ]] && extra=(-n "fan-out plain (base)" "${f_plain/#$cli/$base} >/dev/null")
echo "== fan-out: 10,000 calls at -w 256"
hf --export-json "$WORK/f.json" -n "fan-out plain" "$f_plain" -n "fan-out real" "$f_real" "${extra[@]}"

m_plain=$(peak_kib "$l_plain")
m_real=$(peak_kib "$l_real")
m_base=""
[[ -n "$base" ]] && m_base=$(peak_kib "${l_plain/#$cli/$base}")

echo
echo "== ratios, real / plain"
r=$(ratio "$(median "$WORK/s.json" 1)" "$(median "$WORK/s.json" 0)")
printf '%-44s %7s  (target <= 1.3)   %s\n' "call, 100,000-piece stream, wall time" "$r" "$(verdict "$r" 1.3)"
r=$(ratio "$(median "$WORK/f.json" 1)" "$(median "$WORK/f.json" 0)")
printf '%-44s %7s  (target <= 1.15)  %s\n' "call-all -w 256, 10,000 answers, wall time" "$r" "$(verdict "$r" 1.15)"
r=$(ratio "$m_real" "$m_plain")
printf '%-44s %7s  (target <= 1.3)   %s   [%s vs %s KiB]\n' "list -f names, 100,000 models, peak memory" \
  "$r" "$(verdict "$r" 1.3)" "$m_real" "$m_plain"
if [[ -n "$base" ]]; then
  echo "== plain shape, this build / base (no worse than 1.0 within noise)"
  printf '%-44s %7s\n' "stream wall time" "$(ratio "$(median "$WORK/s.json" 0)" "$(median "$WORK/s.json" 2)")"
  printf '%-44s %7s\n' "fan-out wall time" "$(ratio "$(median "$WORK/f.json" 0)" "$(median "$WORK/f.json" 2)")"
  printf '%-44s %7s   [%s vs %s KiB]\n' "list peak memory" "$(ratio "$m_plain" "$m_base")" "$m_plain" "$m_base"
fi
