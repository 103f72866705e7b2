#!/usr/bin/env bash
# Benchmarks `tolvex-cli list` against the fake gateway serving generated
# model lists, next to curl | jq doing the least a listing can do.
#
#   bench/list_bench.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds tolvex-cli and fake-gateway (a release-like build). RUNS is
# the number of timed runs per command (default 20). Needs hyperfine, curl,
# jq and /usr/bin/time. Prints the measurements and these ratios with their
# targets:
#   names vs curl | jq: wall time <= 0.4x, peak memory <= 1.2x (100,000 models)
#   json, yaml, table vs names: wall time <= 2x each (100,000 models)
#   names at 100,000 vs 10,000 models: time ratio <= 10 (linear)
#   --help vs curl --version: start-up, reported only
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-20}
source "$(dirname "$0")/lib.sh"
# BENCH_SHAPE=real serves the answers in the shape hosted services send
# (fake-gateway --shape real); bench/shape_bench.sh puts both side by side.
shape=()
[[ -n ${BENCH_SHAPE:-} ]] && shape=(--shape "$BENCH_SHAPE")
bench_setup "$build" hyperfine curl jq /usr/bin/time
cli=$TOLVEX
work=$WORK

# Two gateways at once, serving 100,000 and 10,000 generated models.
start_gateway --keep "${shape[@]}" --models-count 100000
url_big=$(url)
start_gateway --keep "${shape[@]}" --models-count 10000
url_small=$(url)
export HOME=$work  # no configuration file of the user's
key=test-key
names_big="$cli list -u $url_big -k $key --format names"
names_small="$cli list -u $url_small -k $key --format names"
pipeline="curl -s $url_big/v1/models -H 'Authorization: Bearer $key' | jq -r '.data[].id'"

# The outputs must agree before their times mean anything.
cmp <(eval "$names_big") <(eval "$pipeline") || { echo "names and curl | jq differ" >&2; exit 1; }

# Mean wall time in seconds of command number $2 (0-based) in hyperfine's JSON $1.
mean() { jq -r ".results[$2].mean" "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# Maximum resident set size in KiB of one command line run by sh.
peak_kib() {
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "ok" : "MISSED") }'; }

# Output goes through a pipe, as it would to a reader.
hf() { hyperfine --shell=bash --output=pipe --warmup 3 --runs "$runs" --style basic "$@"; }

echo "== names vs curl | jq (100,000 models)"
hf --export-json "$work/vs.json" -n names "$names_big" -n 'curl | jq' "$pipeline"

echo "== the four forms (100,000 models)"
hf --export-json "$work/forms.json" -n names "$names_big" \
  -n json "$cli list -u $url_big -k $key --format json" \
  -n yaml "$cli list -u $url_big -k $key --format yaml" \
  -n table "$cli list -u $url_big -k $key"

echo "== growth: names at 10,000 and 100,000 models"
hf --export-json "$work/growth.json" -n 10k "$names_small" -n 100k "$names_big"

echo "== start-up"
hyperfine -N --warmup 5 --runs $((runs * 5)) --style basic --export-json "$work/start.json" \
  -n 'tolvex-cli --help' "$cli --help" -n 'curl --version' 'curl --version'

mem_cli=$(peak_kib "$names_big")
# The pipeline's two processes run at the same time: their peaks add up.
mem_curl=$(peak_kib "curl -s $url_big/v1/models -H 'Authorization: Bearer $key' -o $work/list.json")
mem_jq=$(peak_kib "jq -r '.data[].id' $work/list.json")
mem_pipe=$((mem_curl + mem_jq))

t_names=$(mean "$work/vs.json" 0)
t_pipe=$(mean "$work/vs.json" 1)
r_time=$(ratio "$t_names" "$t_pipe")
r_mem=$(ratio "$mem_cli" "$mem_pipe")
echo
echo "== ratios"
printf '%-34s %8s  (target <= 0.4)  %s\n' "names / curl|jq wall time" "$r_time" "$(verdict "$r_time" 0.4)"
printf '%-34s %8s  (target <= 1.2)  %s   [%s KiB vs %s+%s KiB]\n' "names / curl|jq peak memory" \
  "$r_mem" "$(verdict "$r_mem" 1.2)" "$mem_cli" "$mem_curl" "$mem_jq"
t_forms_names=$(mean "$work/forms.json" 0)
i=1
for form in json yaml table; do
  r=$(ratio "$(mean "$work/forms.json" $i)" "$t_forms_names")
  printf '%-34s %8s  (target <= 2)    %s\n' "$form / names wall time" "$r" "$(verdict "$r" 2)"
  i=$((i + 1))
done
r_growth=$(ratio "$(mean "$work/growth.json" 1)" "$(mean "$work/growth.json" 0)")
printf '%-34s %8s  (target <= 10)   %s\n' "names 100k / 10k wall time" "$r_growth" "$(verdict "$r_growth" 10)"
r_start=$(ratio "$(mean "$work/start.json" 0)" "$(mean "$work/start.json" 1)")
printf '%-34s %8s  (reported only)\n' "--help / curl --version" "$r_start"
