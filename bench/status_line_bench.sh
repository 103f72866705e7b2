#!/usr/bin/env bash
# What the live status line of `call-all` costs: 10,000 instant calls at
# -w 256 with standard error on a pseudo-terminal (the status line drawn)
# against standard error on /dev/null (no status line), side by side.
#
#   bench/status_line_bench.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR holds tolvex-cli and fake-gateway (a release-like build); nothing
# is built here. Every command runs under `script`, which gives it a
# pseudo-terminal and reads that terminal's output as a terminal emulator
# would (into /dev/null), so both sides of a pair carry the same wrapper:
#
#   (1) standard output on /dev/null:      standard error on the terminal
#                                          vs standard error on /dev/null
#   (2) standard output on the terminal:   standard error on it too (the
#       (progress lines and report there)  line erased and drawn around every
#                                          progress line)
#                                          vs standard error on /dev/null
#
# The four commands run in turn, ROUNDS times (default 10), the order
# rotating each round, so that other load on the machine falls on all of
# them alike; the medians and their ratios are printed. Goal: each ratio
# within the noise, shown by the spread of the reference side's own runs.
#
# Every gateway started here is stopped by its PID.

set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [ROUNDS]" >&2
  exit 2
fi
ROUNDS=${2:-10}
source "$(dirname "$0")/lib.sh"
bench_setup "$1" script awk

export HOME="$WORK"
export TOLVEX_API_KEY=test-key
unset NO_COLOR TOLVEX_VERBOSE

start_gateway --models-count 10000
CALL="TERM=xterm-256color $TOLVEX call-all -u $(url) -m hi -w 256"

NAMES=(err-pty err-null shared-pty shared-err-null)
CMDS=(
  "$CALL >/dev/null"
  "$CALL >/dev/null 2>/dev/null"
  "$CALL"
  "$CALL 2>/dev/null"
)

# under_pty CMD: runs CMD in a shell on a fresh pseudo-terminal; the
# terminal's output is read and dropped.
under_pty() { script -qfec "$1" /dev/null </dev/null >/dev/null; }

# Before timing: the status line is really drawn on the terminal, and every
# call is reported either way.
script -qfec "${CMDS[0]}" /dev/null </dev/null >"$WORK/err.tty"
DRAWN=$(grep -ao '已完成 [0-9]*/10000' "$WORK/err.tty" | wc -l)
LAST=$(grep -ao '已完成 [0-9]*/10000' "$WORK/err.tty" | tail -n 1)
LINES=$(script -qfec "$CALL 2>/dev/null" /dev/null </dev/null | grep -ac '✓' || true)
echo "status line drawn $DRAWN times, the last one: $LAST; progress lines with the line on: $LINES"
rm -f "$WORK/err.tty"

for n in "${NAMES[@]}"; do : >"$WORK/$n.times"; done
under_pty "${CMDS[0]}" # warm-up
for ((r = 0; r < ROUNDS; r++)); do
  for ((k = 0; k < ${#CMDS[@]}; k++)); do
    i=$(((k + r) % ${#CMDS[@]}))
    t0=$EPOCHREALTIME
    under_pty "${CMDS[$i]}"
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$WORK/${NAMES[$i]}.times"
  done
done
stop_gateway

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.3f-%.3f", v[1], v[NR] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo
echo "== Summary: 10,000 instant calls at -w 256, medians of $ROUNDS rounds (min-max)"
for n in "${NAMES[@]}"; do
  printf '  %-16s %.3f s  (%s)\n' "$n" "$(median "$WORK/$n.times")" "$(spread "$WORK/$n.times")"
done
printf '(1) stdout on /dev/null: stderr on the terminal / on /dev/null = %s\n' \
  "$(ratio "$(median "$WORK/err-pty.times")" "$(median "$WORK/err-null.times")")"
printf '(2) stdout on the terminal: stderr on it too / on /dev/null = %s\n' \
  "$(ratio "$(median "$WORK/shared-pty.times")" "$(median "$WORK/shared-err-null.times")")"
