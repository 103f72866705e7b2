#!/usr/bin/env bash
# Runs every benchmark once, then the Node SDK peer side by side with
# tolvex-cli, and prints the ratios.
#
#   bench/run_all.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds tolvex-cli and fake-gateway (a release-like build; json_bench
# too, when Google Benchmark was found); nothing is built here. RUNS is the
# number of timed runs per command (default 10).
#
# In order:
#   1. scripts/bench-deps.sh, once. When it cannot provide the Node SDK peer
#      (no npm registry, no node), the peer runs are skipped with a note and
#      everything else still runs.
#   2. bench/list_bench.sh, bench/call_bench.sh, bench/call_all_bench.sh,
#      bench/status_line_bench.sh, bench/https_bench.sh and
#      bench/floor_bench.sh (next to FLOOR_BASE_CLI, an earlier tolvex-cli,
#      when that is set), each bounded by a time limit; a failing one is noted
#      and the run goes on.
#   3. json_bench, and jq reading a document of the same shape: parse time ratio.
#   4. The Node SDK peer (bench/node) against the same fake gateway as
#      tolvex-cli, each pair in one hyperfine run (median wall time) and under
#      /usr/bin/time -v (peak resident size, median of three runs):
#        list --format names of 100,000 models  vs  list_models.mjs
#        call of a 100,000-piece stream          vs  stream_chat.mjs
#        call-all of 10,000 instant calls, -w 256 vs  chat_pool.mjs 256 10000
#      Outputs are compared before anything is timed, and the gateway's
#      counters confirm that both sides made the same requests.
#
# RUN_ALL_PEERS_ONLY=1 leaves out step 2, for a quick look at the peers.
#
# Prints ratios ours / peer: below 1 means tolvex-cli took less. Logs of every
# step stay in BUILD_DIR/bench-out/. Every gateway started here runs on a free
# loopback port and is stopped by its PID.

set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
RUNS=${2:-10}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
PEER="$HERE/node"
OUT="$(cd "$1" && pwd)/bench-out"
mkdir -p "$OUT"
GATEWAY_ERR="$OUT/gateway.err"
source "$HERE/lib.sh"
bench_setup "$1"
SUMMARY="$WORK/summary" # the lines of the final table, filled as steps end
: >"$SUMMARY"

# No configuration file of the user's, no colour, nothing that redirects
# loopback traffic through a proxy.
export HOME="$WORK"
unset NO_COLOR TERM TOLVEX_VERBOSE TOLVEX_API_KEY
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
KEY=test-key

note() { printf '%s\n' "$*" | tee -a "$SUMMARY"; }
stat_of() { curl -s "$(url)/_stats" | jq -r ".$1"; }
reset_stats() { curl -s -X POST "$(url)/_reset" >/dev/null; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median_of() { jq -r ".results[$2].median" "$1"; }

# peak_kib CMD...: peak resident size of CMD in KiB, the median of three runs
# (its output discarded).
peak_kib() {
  local k
  for k in 1 2 3; do
    /usr/bin/time -v -o "$WORK/time.v" "$@" >/dev/null 2>>"$WORK/peak.err"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.v"
  done | sort -n | sed -n 2p
}

# hf JSON ARGS...: one hyperfine run, bounded in time, its report kept in the log.
hf() {
  local json=$1
  shift
  timeout -k 10 900 hyperfine -N --warmup 1 --runs "$RUNS" --style basic --export-json "$json" "$@"
}

# ------------------------------------------------------------ 1. dependencies
echo "== dependencies"
NODE_PEER=yes
deps_status=0
"$ROOT/scripts/bench-deps.sh" 2>&1 | tee "$OUT/deps.log" || deps_status=$?
case $deps_status in
  0) ;;
  3) NODE_PEER=no ;;
  *) echo "note: scripts/bench-deps.sh failed ($deps_status); going on with what is installed" ;;
esac
if [[ $NODE_PEER == yes ]] && ! (cd "$PEER" && node -e 'import("openai")' 2>/dev/null); then
  NODE_PEER=no
fi
for tool in hyperfine curl jq awk /usr/bin/time timeout; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done

# ------------------------------------------------------- 2. bench scripts
# run_script NAME ARGS...: runs bench/NAME under a time limit, its output shown
# and kept; a failure is noted, not fatal.
run_script() {
  local name=$1
  shift
  if [[ ! -f "$HERE/$name" ]]; then
    note "$name: not present, skipped"
    return 0
  fi
  echo
  echo "== $name"
  local status=0
  timeout -k 30 1800 bash "$HERE/$name" "$@" 2>&1 | tee "$OUT/${name%.sh}.log" || status=$?
  if [[ $status == 0 ]]; then
    note "$name: done (log: bench-out/${name%.sh}.log)"
  else
    note "$name: FAILED with status $status (log: bench-out/${name%.sh}.log)"
  fi
}
if [[ -z "${RUN_ALL_PEERS_ONLY:-}" ]]; then
  run_script list_bench.sh "$BUILD" "$RUNS"
  CALL_BENCH_RUNS=$RUNS run_script call_bench.sh "$BUILD"
  run_script call_all_bench.sh "$BUILD" "$(((RUNS + 1) / 2))"
  run_script status_line_bench.sh "$BUILD" "$RUNS"
  run_script https_bench.sh "$BUILD" "$(((RUNS + 1) / 2))"
  RUNS=$RUNS run_script floor_bench.sh "$BUILD" ${FLOOR_BASE_CLI:+"$FLOOR_BASE_CLI"}
fi

# ----------------------------------------------------------- 3. json_bench
echo
echo "== json_bench"
if [[ -x "$BUILD/json_bench" ]]; then
  if timeout -k 10 600 "$BUILD/json_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$OUT/json_bench.json" --benchmark_out_format=json | tee "$OUT/json_bench.log"; then
    # The same 100,000-entry list the benchmark builds in memory, read by jq.
    awk 'BEGIN {
      printf "{\"object\":\"list\",\"data\":["
      for (i = 0; i < 100000; i++)
        printf "%s{\"id\":\"qwen/qwen2.5-72b-instruct-%d\",\"object\":\"model\",\"created\":%d,\"owned_by\":\"tolvex-gateway\",\"permission\":[]}",
          (i > 0 ? "," : ""), i, 1700000000 + i
      printf "]}"
    }' >"$WORK/list.json"
    hf "$WORK/jq.json" -n 'jq empty' "jq empty $WORK/list.json" >"$OUT/jq_parse.log"
    ours=$(jq -r '.benchmarks[] | select(.name == "BM_ParseModelList_median") |
      .real_time / (if .time_unit == "ms" then 1000 else 1 end)' "$OUT/json_bench.json")
    note "$(printf '%-44s wall %s' "JSON parse of a 100,000-model list / jq" "$(ratio "$ours" "$(median_of "$WORK/jq.json" 0)")")"
  else
    note "json_bench: FAILED"
  fi
else
  note "json_bench: not built (no Google Benchmark), skipped"
fi

# ------------------------------------------------------ 4. Node SDK peer
echo
if [[ $NODE_PEER != yes ]]; then
  note "Node SDK peer: skipped (scripts/bench-deps.sh could not provide it: no npm registry or no node)"
else
  echo "== Node SDK peer: openai $(node -p 'require(process.argv[1]).version' "$PEER/node_modules/openai/package.json"), node $(node --version)"
  LIST_PEER="$PEER/list_models.mjs"
  STREAM_PEER="$PEER/stream_chat.mjs"
  POOL_PEER="$PEER/chat_pool.mjs"

  # A failed or timed-out hyperfine run leaves no export: noted, the run goes on.
  timing_failed() {
    note "$1: the timed runs failed (log: bench-out/); no ratio"
  }

  # pair_line LABEL HF_JSON MEM_OURS MEM_PEER: one line of the table.
  pair_line() {
    note "$(printf '%-44s wall %s   peak memory %s   [%s KiB vs %s KiB]' "$1" \
      "$(ratio "$(median_of "$2" 0)" "$(median_of "$2" 1)")" "$(ratio "$3" "$4")" "$3" "$4")"
  }

  # One gateway for the list and the stream: 100,000 models, each answer
  # 100,000 pieces.
  start_gateway --models-count 100000 --chunks 100000
  U=$(url)
  MODEL=gen-model-000001

  echo "-- list --format names, 100,000 models"
  if cmp -s <("$TOLVEX" list -u "$U" -k "$KEY" --format names) <(node "$LIST_PEER" "$U" "$KEY"); then
    hf "$WORK/list.hf.json" --output=pipe \
      -n tolvex "$TOLVEX list -u $U -k $KEY --format names" \
      -n node-sdk "node $LIST_PEER $U $KEY" \
      -n 'node start-up alone' "node -e 0" | tee "$OUT/peer_list.log" || timing_failed list
    [[ -s "$WORK/list.hf.json" ]] && pair_line "list --format names, 100,000 models" "$WORK/list.hf.json" \
      "$(peak_kib "$TOLVEX" list -u "$U" -k "$KEY" --format names)" \
      "$(peak_kib node "$LIST_PEER" "$U" "$KEY")"
    [[ -s "$WORK/list.hf.json" ]] && note "$(printf '%-44s wall %s   (reported only)' "  ... tolvex / node start-up alone" \
      "$(ratio "$(median_of "$WORK/list.hf.json" 0)" "$(median_of "$WORK/list.hf.json" 2)")")"
  else
    note "list: tolvex-cli and the Node SDK peer printed different IDs; not timed"
  fi

  echo "-- call, a 100,000-piece stream to /dev/null"
  ours_last=$("$TOLVEX" call "$MODEL" -u "$U" -k "$KEY" -m hi | grep -o 't100000 ' | head -n 1 || true)
  peer_last=$(node "$STREAM_PEER" "$U" "$KEY" "$MODEL" hi | grep -o 't100000 ' | head -n 1 || true)
  if [[ -n "$ours_last" && -n "$peer_last" ]]; then
    hf "$WORK/stream.hf.json" \
      -n tolvex "$TOLVEX call $MODEL -u $U -k $KEY -m hi" \
      -n node-sdk "node $STREAM_PEER $U $KEY $MODEL hi" | tee "$OUT/peer_stream.log" || timing_failed call
    [[ -s "$WORK/stream.hf.json" ]] && pair_line "call, 100,000-piece stream to /dev/null" "$WORK/stream.hf.json" \
      "$(peak_kib "$TOLVEX" call "$MODEL" -u "$U" -k "$KEY" -m hi)" \
      "$(peak_kib node "$STREAM_PEER" "$U" "$KEY" "$MODEL" hi)"
  else
    note "call: a side did not show the whole 100,000-piece answer; not timed"
  fi

  # The fan-out: 10,000 models with instant whole answers.
  start_gateway --models-count 10000
  U=$(url)
  echo "-- call-all, 10,000 instant calls at 256 in flight"
  reset_stats
  ours_ok=$("$TOLVEX" call-all -u "$U" -k "$KEY" -m hi -w 256 | grep -c '^✓ ' || true)
  ours_chats=$(stat_of chat_requests)
  ours_flight=$(stat_of max_in_flight)
  reset_stats
  peer_ok=$(node "$POOL_PEER" "$U" "$KEY" 256 10000 hi | grep -c '^ok ' || true)
  peer_chats=$(stat_of chat_requests)
  peer_flight=$(stat_of max_in_flight)
  echo "tolvex-cli: $ours_ok ok of $ours_chats chats, at most $ours_flight in flight"
  echo "node-sdk:   $peer_ok ok of $peer_chats chats, at most $peer_flight in flight"
  if [[ $ours_ok == 10000 && $peer_ok == 10000 && $ours_chats == 10000 && $peer_chats == 10000 ]]; then
    hf "$WORK/pool.hf.json" \
      -n tolvex "$TOLVEX call-all -u $U -k $KEY -m hi -w 256" \
      -n node-sdk "node $POOL_PEER $U $KEY 256 10000 hi" | tee "$OUT/peer_pool.log" || timing_failed call-all
    [[ -s "$WORK/pool.hf.json" ]] && pair_line "call-all, 10,000 instant calls at 256" "$WORK/pool.hf.json" \
      "$(peak_kib "$TOLVEX" call-all -u "$U" -k "$KEY" -m hi -w 256)" \
      "$(peak_kib node "$POOL_PEER" "$U" "$KEY" 256 10000 hi)"
    note "$(printf '%-44s %s vs %s' "  ... gateway's peak chats in flight (ours, peer)" "$ours_flight" "$peer_flight")"
  else
    note "call-all: a side did not finish all 10,000 calls; not timed"
  fi
  stop_gateway
fi

echo
echo "== Summary (ratios are tolvex-cli / peer; below 1 means tolvex-cli took less)"
cat "$SUMMARY"
