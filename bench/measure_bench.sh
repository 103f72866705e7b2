#!/usr/bin/env bash
# call-all's measurement mode against the fake gateway on free loopback
# ports, side by side with its own whole-call fan-out in the same run.
#
#   bench/measure_bench.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds tolvex-cli and fake-gateway (a release-like build); nothing
# is built here. RUNS is the number of timed runs in (b) (default 5). Needs
# hyperfine, python3 and /usr/bin/time.
#
# (a) Fidelity: a paced gateway (first piece D ms after the request, then one
#     every P ms, 20 pieces; plain and real-shaped answers) at 1, 100 and 1000
#     concurrent streams (-w equal to the number of models). Shown: the p50,
#     p99 and max of reported ttft - D and of tpot - P. ttft also holds the
#     exchange itself (connect, request, headers), which the 1-stream row
#     shows as the floor; the warm rows run a warm-up call per model first,
#     so that no recorded stream opens a connection. Goal: p99 error at most
#     1 ms at 1000 streams.
# (b) 10,000 instant streamed calls at -w 256 against the whole-call fan-out
#     of the same models: the ratios of the means and of the medians, plain
#     and real-shaped, with the gateway writing what is due at once together,
#     and with one write per event (--flush-each). Goal: at most 1.3x.
# (c) Peak resident size with 1000 streams in flight (every answer paced so
#     that all are open at once), next to the same run not streamed.
#
# Every gateway started here is stopped by its PID.

set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
RUNS=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup "$1" hyperfine python3 /usr/bin/time

export HOME=$WORK NO_COLOR=1 TOLVEX_API_KEY=test-key
D=200
P=20

# The error figures of a --json run's records on standard input.
fidelity() {
  python3 -c '
import json, sys
d, p = float(sys.argv[1]), float(sys.argv[2])
text = sys.stdin.read()
recs = json.loads(text[text.index("\n[\n") + 1:])
def pct(v, q):
    v = sorted(v); pos = q * (len(v) - 1); lo = int(pos); hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (pos - lo)
ok = [r for r in recs if r["success"] and "tpot" in r]
ttft = [r["ttft"] / 1e6 - d for r in ok]
tpot = [r["tpot"] / 1e6 - p for r in ok]
print("%5d ok of %5d | ttft-D ms p50 %7.3f p99 %7.3f max %7.3f | tpot-P ms p50 %7.3f p99 %7.3f max %7.3f" % (
    len(ok), len(recs), pct(ttft, .5), pct(ttft, .99), max(ttft), pct(tpot, .5), pct(tpot, .99), max(tpot)))
' "$D" "$P"
}

echo "(a) fidelity, D=${D}ms P=${P}ms, 20 pieces"
for shape in plain real; do
  for n in 1 100 1000; do
    # cold: every stream opens its connection; warm: a warm-up call per model
    # has opened them, so ttft holds the request and the answer alone.
    for warmup in 0 1; do
      start_gateway --models-count "$n" --delay-ms "$D" --chunk-delay-ms "$P" --chunks 20 \
        --shape "$shape"
      printf '  %-5s %4d streams %s: ' "$shape" "$n" "$( ((warmup)) && echo warm || echo cold)"
      "$TOLVEX" call-all -u "$(url)" -m hi --stream -w "$n" --warmup "$warmup" --json | fidelity
    done
  done
done

echo "(b) 10,000 instant calls at -w 256: streamed against whole"
# The gateway writes what is due at once in one segment; with --flush-each
# every event goes in a segment of its own, as from a server that flushes
# after each event.
for shape in plain real; do
  for writes in "" --flush-each; do
    start_gateway --models-count 10000 --shape "$shape" $writes
    hyperfine --runs "$RUNS" --warmup 1 -N --export-json "$WORK/b.json" \
      "$TOLVEX call-all -u $(url) -m hi -w 256 --stream" \
      "$TOLVEX call-all -u $(url) -m hi -w 256" >/dev/null
    python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
s, w = r[0], r[1]
print("  %-5s %-12s streamed %.3f s, whole %.3f s: %.2fx by the means, %.2fx by the medians" % (
    sys.argv[2], sys.argv[3], s["mean"], w["mean"], s["mean"] / w["mean"], s["median"] / w["median"]))
' "$WORK/b.json" "$shape" "${writes:-coalesced}"
  done
done

echo "(c) peak resident size, 1000 calls in flight at once (each answer 2 s)"
start_gateway --models-count 1000 --delay-ms 1000 --chunk-delay-ms 50 --chunks 20
for mode in "--stream" ""; do
  /usr/bin/time -f "%M" -o "$WORK/rss" "$TOLVEX" call-all -u "$(url)" -m hi -w 1000 $mode \
    >/dev/null
  printf '  %-9s %6d kB\n' "${mode:-whole}" "$(cat "$WORK/rss")"
done
