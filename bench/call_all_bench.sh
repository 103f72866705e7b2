#!/usr/bin/env bash
# `tolvex-cli call-all` under load, side by side with its peers, against the
# fake gateway on free loopback ports.
#
#   bench/call_all_bench.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds tolvex-cli and fake-gateway (a release-like build); nothing
# is built here. RUNS is the number of timed runs per command (default 5).
# Needs hyperfine, wrk, curl, jq, xargs and /usr/bin/time.
#
# (a) 10,000 instant calls at -w 256, report included (standard output to
#     /dev/null), against the wrk floor: 10,000 divided by wrk's requests per
#     second over 256 connections to the same endpoint with the same kind of
#     request, measured in the same run. Side by side:
#         curl --parallel --parallel-max 256 -K <10,000 requests>
#         xargs -P 256 curl ...   (one process per request)
#     Goals: at most 2x the floor; peak resident size under 60 MB.
# (b) 1,000 calls that each take 200 ms, at -w 100: ten waves, ideally 2 s.
#     Goal: within 1% of that. Shown with the fan-out phase alone and the fixed
#     part, as for (e).
# (c) 100,000 instant calls at -w 1000: every call reported, at most
#     cores + 4 threads, and the peak resident size growing no faster than
#     the results it holds: the growth per added result from 10,000 to
#     50,000 calls and from 50,000 to 100,000 at the same -w should match
#     (linear), shown next to the size of one result's JSON text.
# (d) Connections the gateway accepted during one run of (a) and of (b):
#     --workers, since every slot keeps its connection.
# (e) 20,000 calls of 200 ms at -w 5000: four waves, ideally 0.8 s. Goals:
#     within 5% of that, at most cores + 4 threads, peak resident size under
#     200 MB, and exactly 5,000 connections at the gateway. Shown with the
#     fan-out phase alone (from the run header to the last progress line)
#     and the fixed part (the same run with a filter that matches nothing:
#     start-up and the model list).
# Start-up floor: `curl --version`, which loads the same libcurl and its
# libraries and does nothing else, timed in the same run: the part of every
# fixed part above that no change of ours can remove.
#
# Every gateway started here is stopped by its PID.

set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
RUNS=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup "$1" hyperfine wrk curl jq xargs /usr/bin/time python3

# No configuration file of the user's, no colour, the gateway's default key.
export HOME="$WORK"
export TOLVEX_API_KEY=test-key
unset NO_COLOR TERM TOLVEX_VERBOSE # the base URL is always given with -u

# connections_during CMD...: runs CMD once and prints how many connections
# the gateway accepted meanwhile (the /_stats request itself not counted).
connections_during() {
  curl -s -X POST "$(url)/_reset" >/dev/null
  "$@" >/dev/null
  echo $(($(curl -s "$(url)/_stats" | jq .connections) - 1))
}

# median_n FILE N: the median wall time in seconds of command N (from 0) of a
# hyperfine JSON export. The median, since other load on the machine shows up
# as a few slow runs.
median_n() { jq ".results[$2].median" "$1"; }

# peak_kb CMD...: peak resident size of CMD in KiB (its output discarded).
peak_kb() {
  /usr/bin/time -f %M -o "$WORK/peak" "$@" >/dev/null 2>&1
  cat "$WORK/peak"
}

# peak_threads CMD...: the most threads CMD had at once, sampled every 5 ms
# (its output discarded).
peak_threads() {
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 n
  while n=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [[ -n "$n" ]]; do
    ((n > peak)) && peak=$n
    sleep 0.005
  done
  wait "$pid" || true
  echo "$peak"
}

# fanout_phase CMD...: seconds from the end of CMD's run header (its empty
# line) to its last progress line.
fanout_phase() {
  python3 - "$@" <<'EOF'
import subprocess, sys, time
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
start = last = None
for line in p.stdout:
    now = time.monotonic()
    if start is None and line == b"\n":
        start = now
    elif start is not None and line[:3] in ("✓".encode(), "✗".encode()):
        last = now
p.wait()
print("%.3f" % (last - start))
EOF
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

BODY_OF() { # the chat request body for one model, as call-all sends it
  printf '{"model":"%s","messages":[{"role":"user","content":"hi"}],"max_tokens":1024,"temperature":0.7}' "$1"
}

echo "== (a) 10,000 instant calls at -w 256 =="
start_gateway --models-count 10000
U=$(url)
CHAT="$U/v1/chat/completions"

cat >"$WORK/wrk.lua" <<EOF
wrk.method = "POST"
wrk.body = '$(BODY_OF gen-model-000001)'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer test-key"
EOF
WRK_THREADS=$(($(nproc) < 8 ? $(nproc) : 8))
wrk -t "$WRK_THREADS" -c 256 -d 5s -s "$WORK/wrk.lua" "$CHAT" >"$WORK/wrk.out"
RPS=$(awk '/^Requests\/sec:/ { print $2 }' "$WORK/wrk.out")
FLOOR=$(awk -v r="$RPS" 'BEGIN { printf "%.4f", 10000 / r }')
echo "wrk, 256 connections: $RPS requests/s; floor for 10,000 calls: ${FLOOR} s"

# One request per model, as call-all makes them.
awk -v chat="$CHAT" 'BEGIN {
  for (i = 1; i <= 10000; i++) {
    if (i > 1) print "next"
    printf "url = \"%s\"\n", chat
    print "header = \"Authorization: Bearer test-key\""
    print "header = \"Content-Type: application/json\""
    printf "data = \"{\\\"model\\\":\\\"gen-model-%06d\\\",\\\"messages\\\":[{\\\"role\\\":\\\"user\\\",", i
    print "\\\"content\\\":\\\"hi\\\"}],\\\"max_tokens\\\":1024,\\\"temperature\\\":0.7}\""
    print "output = \"/dev/null\""
  }
}' >"$WORK/curl.cfg"
seq -f 'gen-model-%06g' 1 10000 >"$WORK/ids"
cat >"$WORK/xargs_curl.sh" <<EOF
#!/usr/bin/env bash
xargs -P 256 -I{} curl -s -o /dev/null -H 'Authorization: Bearer test-key' \
  -H 'Content-Type: application/json' \
  -d '{"model":"{}","messages":[{"role":"user","content":"hi"}],"max_tokens":1024,"temperature":0.7}' \
  "$CHAT" <"$WORK/ids"
EOF
chmod +x "$WORK/xargs_curl.sh"

hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/a.json" \
  -n tolvex "$TOLVEX call-all -u $U -m hi -w 256" \
  -n curl-parallel "curl -s --parallel --parallel-max 256 -K $WORK/curl.cfg"
# A process per request takes tens of seconds: two runs are enough to see it.
hyperfine --runs 2 --export-json "$WORK/a_xargs.json" -n xargs-curl "$WORK/xargs_curl.sh"
T_A=$(median_n "$WORK/a.json" 0)
T_CURL=$(median_n "$WORK/a.json" 1)
T_XARGS=$(median_n "$WORK/a_xargs.json" 0)
MEM_A=$(peak_kb "$TOLVEX" call-all -u "$U" -m hi -w 256)
MEM_CURL=$(peak_kb curl -s --parallel --parallel-max 256 -K "$WORK/curl.cfg")
CONN_A=$(connections_during "$TOLVEX" call-all -u "$U" -m hi -w 256)
LINES_A=$("$TOLVEX" call-all -u "$U" -m hi -w 256 | grep -c '^✓ ' || true)

echo
echo "== (b) 1,000 calls of 200 ms at -w 100 =="
start_gateway --models-count 1000 --delay-ms 200
U=$(url)
hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/b.json" \
  -n tolvex-200ms "$TOLVEX call-all -u $U -m hi -w 100" \
  -n fixed-part "$TOLVEX call-all -u $U -m hi -w 100 -p none"
T_B=$(median_n "$WORK/b.json" 0)
T_B_FIXED=$(median_n "$WORK/b.json" 1)
PHASE_B=$(fanout_phase "$TOLVEX" call-all -u "$U" -m hi -w 100)
CONN_B=$(connections_during "$TOLVEX" call-all -u "$U" -m hi -w 100)

echo
echo "== (c) 100,000 instant calls at -w 1000 =="
# Peak resident size at 10,000, 50,000 and 100,000 calls with the same
# workers: the fixed part (threads, connections) cancels in the differences.
declare -A MEM
for n in 10000 50000; do
  start_gateway --models-count "$n"
  MEM[$n]=$(peak_kb "$TOLVEX" call-all -u "$(url)" -m hi -w 1000)
  if [[ $n == 10000 ]]; then
    JSON_10K=$("$TOLVEX" call-all -u "$(url)" -m hi -w 1000 --json | sed -n '/^\[$/,$p' | wc -c)
  fi
done
start_gateway --models-count 100000
/usr/bin/time -f "%e %M" -o "$WORK/c.time" "$TOLVEX" call-all -u "$(url)" -m hi -w 1000 >"$WORK/c.out"
read -r T_C MEM[100000] <"$WORK/c.time"
LINES_C=$(grep -c '^✓ ' "$WORK/c.out" || true)
ANSWERS_C=$(grep -c '^【' "$WORK/c.out" || true)
rm -f "$WORK/c.out"
THREADS_C=$(peak_threads "$TOLVEX" call-all -u "$(url)" -m hi -w 1000)

echo
echo "== (e) 20,000 calls of 200 ms at -w 5000 =="
start_gateway --models-count 20000 --delay-ms 200
U=$(url)
hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/e.json" \
  -n tolvex-5000-slots "$TOLVEX call-all -u $U -m hi -w 5000" \
  -n fixed-part "$TOLVEX call-all -u $U -m hi -w 5000 -p none"
T_E=$(median_n "$WORK/e.json" 0)
T_E_FIXED=$(median_n "$WORK/e.json" 1)
PHASE_E=$(fanout_phase "$TOLVEX" call-all -u "$U" -m hi -w 5000)
MEM_E=$(peak_kb "$TOLVEX" call-all -u "$U" -m hi -w 5000)
THREADS_E=$(peak_threads "$TOLVEX" call-all -u "$U" -m hi -w 5000)
CONN_E=$(connections_during "$TOLVEX" call-all -u "$U" -m hi -w 5000)
curl -s -X POST "$U/_reset" >/dev/null
"$TOLVEX" call-all -u "$U" -m hi -w 5000 >/dev/null
INFLIGHT_E=$(curl -s "$U/_stats" | jq .max_in_flight)
stop_gateway

echo
echo "== Start-up floor =="
hyperfine -N --warmup 3 --runs $((RUNS * 4)) --export-json "$WORK/s.json" \
  -n curl-version "curl --version" -n tolvex-help "$TOLVEX --help"
T_CURL_START=$(median_n "$WORK/s.json" 0)
T_TOLVEX_START=$(median_n "$WORK/s.json" 1)

per_result() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (a - b) * 1024 / n }'; }
GROWTH_1=$(per_result "${MEM[50000]}" "${MEM[10000]}" 40000)
GROWTH_2=$(per_result "${MEM[100000]}" "${MEM[50000]}" 50000)
JSON_PER_RESULT=$((JSON_10K / 10000))

echo
echo "== Summary =="
printf '(a) tolvex %.3f s | wrk floor %.4f s | ratio %sx (goal <= 2x)\n' "$T_A" "$FLOOR" "$(ratio "$T_A" "$FLOOR")"
printf '    curl --parallel %.3f s (tolvex %sx of it) | xargs -P 256 curl %.3f s (tolvex %sx of it)\n' \
  "$T_CURL" "$(ratio "$T_A" "$T_CURL")" "$T_XARGS" "$(ratio "$T_A" "$T_XARGS")"
printf '    peak memory: tolvex %d KB (goal < 61440 KB) | curl --parallel %d KB\n' "$MEM_A" "$MEM_CURL"
printf '    progress lines: %d of 10000 | connections opened: %d at -w 256\n' "$LINES_A" "$CONN_A"
printf '(b) tolvex %.3f s | ideal 2.000 s | ratio %s (goal <= 1.01) | connections opened: %d at -w 100\n' \
  "$T_B" "$(ratio3 "$T_B" 2)" "$CONN_B"
printf '    fan-out phase %.3f s (ratio %s) | fixed part (start-up, model list) %.3f s\n' \
  "$PHASE_B" "$(ratio3 "$PHASE_B" 2)" "$T_B_FIXED"
printf '(c) 100,000 calls: %.2f s, %d progress lines, %d answers, %d threads at most (goal <= %d)\n' \
  "$T_C" "$LINES_C" "$ANSWERS_C" "$THREADS_C" $(($(nproc) + 4))
printf '    peak memory at -w 1000: %d KB (10,000) | %d KB (50,000) | %d KB (100,000)\n' \
  "${MEM[10000]}" "${MEM[50000]}" "${MEM[100000]}"
printf '    growth per added result: %d bytes (10k-50k), %d bytes (50k-100k), ratio %s (<= 1: linear)\n' \
  "$GROWTH_1" "$GROWTH_2" "$(ratio "$GROWTH_2" "$GROWTH_1")"
printf '    for scale: one result as JSON text is %d bytes\n' "$JSON_PER_RESULT"
printf '(e) 20,000 calls of 200 ms at -w 5000: %.3f s | ideal 0.800 s | ratio %s (goal <= 1.05)\n' \
  "$T_E" "$(ratio3 "$T_E" 0.8)"
printf '    fan-out phase %.3f s (ratio %s) | fixed part (start-up, model list) %.3f s\n' \
  "$PHASE_E" "$(ratio3 "$PHASE_E" 0.8)" "$T_E_FIXED"
printf '    %d threads at most (goal <= %d) | peak memory %d KB (goal < 204800 KB)\n' \
  "$THREADS_E" $(($(nproc) + 4)) "$MEM_E"
printf '    connections opened: %d (goal 5000) | chats in flight at most: %d\n' "$CONN_E" "$INFLIGHT_E"
printf 'start-up floor: curl --version %.1f ms | tolvex-cli --help %.1f ms\n' \
  "$(awk -v t="$T_CURL_START" 'BEGIN { print t * 1000 }')" \
  "$(awk -v t="$T_TOLVEX_START" 'BEGIN { print t * 1000 }')"
