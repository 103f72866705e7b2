#!/usr/bin/env bash
# How fast `tolvex-cli call` shows a streamed answer, measured against the
# fake gateway on a free loopback port.
#
#   bench/call_bench.sh BUILD_DIR
#
# (a) Latency. The gateway sends 20 pieces 100 ms apart. A reader on the other
#     side of a pipe stamps the moment each piece appears on tolvex-cli's
#     standard output; the gateway runs under strace, which stamps each of its
#     sends. The difference is the time from the gateway writing a piece to
#     tolvex-cli writing it (plus the reader's own small delay). `curl -sN`
#     reading the same kind of stream is measured the same way, for scale.
#     Goal: under 5 ms for every piece. Without strace the curl run stands in
#     for the gateway's schedule and an estimate is printed instead.
# (b) Throughput. A 100,000-piece stream to /dev/null, against
#         curl -sN URL ... | sed -n 's/^data: //p' | jq -j '.choices[0].delta.content // empty'
#     (the "[DONE]" line is dropped before jq, which would reject it; the work
#     is the same). Two forms of the same 100,000 events: one network send per
#     event, as the gateway streams by default, and the events in 1,000 blocks
#     of 100. Goal: at most 0.3x the pipeline's wall time. With one send per
#     event the gateway's own CPU time per stream is printed too: no reader can
#     finish before the gateway has written the last event.
# (c) Memory. Peak resident size for 10,000, 100,000 and 300,000 pieces: it
#     should grow with the answer text (kept for the character count) and
#     nothing else.
#
# Needs curl, jq, sed, awk, hyperfine and /usr/bin/time; strace is optional.
# Every gateway started here is stopped by its PID. CALL_BENCH_RUNS sets the
# number of timed runs per command (default 10).

set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
source "$(dirname "$0")/lib.sh"
# BENCH_SHAPE=real serves the answers in the shape hosted services send
# (fake-gateway --shape real); bench/shape_bench.sh puts both side by side.
shape=()
[[ -n ${BENCH_SHAPE:-} ]] && shape=(--shape "$BENCH_SHAPE")
bench_setup "$1" curl jq sed awk hyperfine /usr/bin/time

# No configuration file of the user's, no colour, the gateway's default key.
export HOME="$WORK"
export TOLVEX_API_KEY=test-key
unset NO_COLOR TERM TOLVEX_VERBOSE  # the base URL is always given with -u

KEY_HEADER='Authorization: Bearer test-key'
BODY='{"model":"gpt-4o","messages":[{"role":"user","content":"hi"}],"stream":true}'

curl_stream() {
  curl -sN "$(url)/v1/chat/completions" -H "$KEY_HEADER" -H 'Accept: text/event-stream' \
    -H 'Content-Type: application/json' -d "$BODY"
}

# Seconds used by process $1 so far (user + system), from /proc.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

# ---------------------------------------------------------------- (a) latency
PIECES=20
# Two models with the same schedule, so that the trace tells the two streams apart.
{
  printf '{"default":{"chunk_delay_ms":100},"per_model":{'
  for who in a b; do
    printf '%s"lat-%s":{"chunks":[' "$([[ $who == b ]] && echo ,)" "$who"
    for ((k = 1; k <= PIECES; k++)); do
      printf '%s"%s%02d|"' "$([[ $k -gt 1 ]] && echo ,)" "$who" "$k"
    done
    printf ']}'
  done
  printf '}}\n'
} >"$WORK/latency.json"

# With strace the gateway's sends are stamped as they happen; without it, the
# curl run stands in for the gateway's schedule.
TRACED=no
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  TRACED=yes
  start_gateway --trace "$WORK/gateway.trace" "${shape[@]}" --scenario "$WORK/latency.json"
else
  start_gateway "${shape[@]}" --scenario "$WORK/latency.json"
fi

# Stamps (seconds, microsecond resolution) on the reading side of the pipe.
# tolvex-cli: the header (two lines and the rule), then each piece up to its "|".
stamp_tolvex() {
  local line piece k
  for k in 1 2 3; do IFS= read -r line; done
  echo "header $EPOCHREALTIME"
  for ((k = 1; k <= PIECES; k++)); do
    IFS= read -r -d '|' piece
    echo "piece ${piece: -2} $EPOCHREALTIME"
  done
  cat >/dev/null
}
# curl: each data line that carries a piece.
stamp_curl() {
  local line
  while IFS= read -r line; do
    if [[ "$line" =~ \"content\":\"b([0-9][0-9])\| ]]; then
      echo "piece ${BASH_REMATCH[1]} $EPOCHREALTIME"
    fi
  done
}

"$TOLVEX" call lat-a -u "$(url)" -m hi | stamp_tolvex >"$WORK/stamps.a"
BODY_B='{"model":"lat-b","messages":[{"role":"user","content":"hi"}],"stream":true}'
curl -sN "$(url)/v1/chat/completions" -H "$KEY_HEADER" -H 'Accept: text/event-stream' \
  -H 'Content-Type: application/json' -d "$BODY_B" | stamp_curl >"$WORK/stamps.b"
stop_gateway

# The gateway's send of each piece, from the trace: "send a 07 <time>".
if [[ $TRACED == yes ]]; then
  awk 'match($0, /(a|b)[0-9][0-9]\|/) {
         for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\.[0-9]+$/) { t = $i; break }
         print "send", substr($0, RSTART, 1), substr($0, RSTART + 1, 2), t
       }' "$WORK/gateway.trace" >"$WORK/sends"
else
  : >"$WORK/sends"
fi

awk -v pieces="$PIECES" -v traced="$TRACED" -v step=0.1 '
  FILENAME ~ /sends$/ { send[$2, $3 + 0] = $4; next }
  FILENAME ~ /stamps.a$/ && $1 == "header" { header = $2; next }
  FILENAME ~ /stamps.a$/ { seen["a", $2 + 0] = $3; na++; next }
  { seen["b", $2 + 0] = $3; nb++ }
  END {
    if (na != pieces || nb != pieces) { print "pieces seen: " na " and " nb; exit 1 }
    printf "(a) latency, %d pieces 100 ms apart, gateway send to reader (ms)\n", pieces
    if (traced == "yes") {
      printf "    piece     curl   tolvex-cli\n"
      for (k = 1; k <= pieces; k++) {
        dc = (seen["b", k] - send["b", k]) * 1000
        dt = (seen["a", k] - send["a", k]) * 1000
        printf "    %5d %8.3f %12.3f\n", k, dc, dt
        if (dc > wc) wc = dc
        if (dt > wt) wt = dt
        st += dt
      }
      printf "    worst: curl %.3f, tolvex-cli %.3f (mean %.3f) -> %s\n", wc, wt, st / pieces,
        (wt < 5 ? "PASS (< 5 ms)" : "FAIL (>= 5 ms)")
    } else {
      # Without a trace: piece 1 left the gateway after the header was shown,
      # and the curl run gives the gateway'"'"'s drift from its 100 ms steps.
      h2f = (seen["a", 1] - header) * 1000
      printf "    (no strace: estimate from the curl run; header to piece 1 %.3f)\n", h2f
      printf "    piece   estimate tolvex-cli\n"
      for (k = 1; k <= pieces; k++) {
        lt = (seen["a", k] - seen["a", 1] - (k - 1) * step) * 1000
        lc = (seen["b", k] - seen["b", 1] - (k - 1) * step) * 1000
        e = lt - lc + h2f
        printf "    %5d %20.3f\n", k, e
        if (e > wt) wt = e
      }
      printf "    worst estimate %.3f -> %s\n", wt, (wt < 5 ? "PASS (< 5 ms)" : "FAIL (>= 5 ms)")
    }
  }' "$WORK/sends" "$WORK/stamps.a" "$WORK/stamps.b"

# ------------------------------------------------------------- (b) throughput
N=100000
RUNS=${CALL_BENCH_RUNS:-10}

# Mean wall time (s) of a command, by hyperfine.
mean_wall() {
  local out="$WORK/hf.json"
  hyperfine --style none --output null --warmup 1 --runs "$RUNS" --export-json "$out" "$1" \
    >/dev/null 2>>"$WORK/hyperfine.err"
  jq -r '.results[0].mean' "$out"
}

run_pair() {
  local label=$1
  cat >"$WORK/tolvex.sh" <<EOF
"$TOLVEX" call gpt-4o -u "$(url)" -m hi
EOF
  cat >"$WORK/pipeline.sh" <<EOF
curl -sN "$(url)/v1/chat/completions" -H '$KEY_HEADER' -H 'Accept: text/event-stream' \\
  -H 'Content-Type: application/json' -d '$BODY' |
  sed -n '/^data: \[DONE\]/d; s/^data: //p' | jq -j '.choices[0].delta.content // empty'
EOF
  # Both must see the whole answer; its last piece shows it.
  local got
  got=$(bash "$WORK/tolvex.sh" | tail -n 3 | head -n 1 | awk '{ print $NF }')
  [[ "$got" == "t$N" ]] || { echo "tolvex-cli did not show the whole answer ($got)" >&2; exit 1; }
  got=$(bash "$WORK/pipeline.sh" | awk '{ print $NF }')
  [[ "$got" == "t$N" ]] || { echo "the pipeline did not show the whole answer ($got)" >&2; exit 1; }
  local cpu0 cpu1 t_tolvex t_pipe
  cpu0=$(cpu_seconds "$GATEWAY_PID")
  t_tolvex=$(mean_wall "bash $WORK/tolvex.sh")
  cpu1=$(cpu_seconds "$GATEWAY_PID")
  t_pipe=$(mean_wall "bash $WORK/pipeline.sh")
  awk -v label="$label" -v a="$t_tolvex" -v b="$t_pipe" -v c0="$cpu0" -v c1="$cpu1" \
    -v runs="$((RUNS + 1))" -v show_floor="$2" 'BEGIN {
      printf "    %s\n", label
      printf "      tolvex-cli %.3f s, curl|sed|jq %.3f s, ratio %.3f -> %s\n",
        a, b, a / b, (a / b <= 0.3 ? "PASS (<= 0.3)" : "FAIL (> 0.3)")
      if (show_floor == "yes") {
        g = (c1 - c0) / runs
        printf "      gateway CPU per stream %.3f s (floor ratio %.3f)\n", g, g / b
      }
    }'
}

echo "(b) throughput, $N pieces to /dev/null, mean of $RUNS runs"
start_gateway "${shape[@]}" --chunks "$N"
run_pair "one send per event" yes
stop_gateway

# The same events as the gateway writes them, in blocks of 100 per chunk.
awk -v n="$N" -v per=100 'BEGIN {
  printf "{\"default\":{\"raw_stream\":["
  for (i = 1; i <= n; i++) {
    if ((i - 1) % per == 0) printf "%s\"", (i > 1 ? "\"," : "")
    printf "data: {\\\"id\\\":\\\"chatcmpl-1\\\",\\\"object\\\":\\\"chat.completion.chunk\\\",\\\"created\\\":1700000000,\\\"model\\\":\\\"gpt-4o\\\",\\\"choices\\\":[{\\\"index\\\":0,\\\"delta\\\":{\\\"content\\\":\\\"t%d \\\"}}]}\\n\\n", i
  }
  printf "data: [DONE]\\n\\n\"]}}\n"
}' >"$WORK/blocks.json"
start_gateway "${shape[@]}" --scenario "$WORK/blocks.json"
run_pair "events in blocks of 100" no
stop_gateway

# ----------------------------------------------------------------- (c) memory
echo "(c) peak resident size"
for n in 10000 100000 300000; do
  start_gateway "${shape[@]}" --chunks "$n"
  rss=$(/usr/bin/time -f '%M' "$TOLVEX" call gpt-4o -u "$(url)" -m hi 2>&1 >/dev/null | tail -n 1)
  bytes=$(curl_stream | sed -n '/^data: \[DONE\]/d; s/^data: //p' |
    jq -j '.choices[0].delta.content // empty' | wc -c)
  stop_gateway
  printf '    %7d pieces: answer %8d bytes, peak RSS %7d KiB\n' "$n" "$bytes" "$rss"
  echo "$bytes $rss" >>"$WORK/rss"
done
awk 'NR == 1 { b0 = $1; r0 = $2 } END {
  printf "    growth: %.2f bytes of RSS per byte of answer\n", ($2 - r0) * 1024 / ($1 - b0)
}' "$WORK/rss"
