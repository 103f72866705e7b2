# Shared by the benchmark scripts (sourced, not run): the binaries of a build,
# a scratch folder removed on exit, and fake gateways on free loopback ports,
# each stopped by its PID.
#
#   bench_setup BUILD_DIR TOOL...
#       Sets BUILD, TOLVEX and GATEWAY (exits 2 when a binary or a TOOL is
#       missing) and WORK, a fresh folder that goes, with every gateway
#       still running, when the script exits.
#   start_gateway [--keep] [--trace FILE] ARGS...
#       Starts a gateway with ARGS on a free port (under strace writing FILE
#       with --trace) and sets PORT and GATEWAY_PID to it. The one started
#       before is stopped first, unless --keep is given.
#   stop_gateway
#       Stops the gateway started last (and waits for its tracer, if any).
#   url
#       The base URL of the gateway started last.
#
# Gateways write their errors to $GATEWAY_ERR (default $WORK/gateway.err).

bench_setup() {
  BUILD=$(cd "$1" && pwd)
  shift
  TOLVEX="$BUILD/tolvex-cli"
  GATEWAY="$BUILD/fake-gateway"
  local bin tool
  for bin in "$TOLVEX" "$GATEWAY"; do
    [[ -x "$bin" ]] || { echo "missing $bin (build tolvex-cli and fake-gateway)" >&2; exit 2; }
  done
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
  done
  WORK=$(mktemp -d)
  GATEWAY_ERR=${GATEWAY_ERR:-$WORK/gateway.err}
  trap _bench_cleanup EXIT INT TERM
}

GATEWAY_PID=0  # the gateway started last, 0 when none
TRACER_PID=0   # strace around it, 0 when none
PORT=0
_GATEWAY_PIDS=()  # every gateway started and not yet stopped, for the cleanup
_GATEWAY_STARTS=0

start_gateway() {
  local keep=0 trace=""
  [[ "${1:-}" == --keep ]] && { keep=1; shift; }
  if [[ "${1:-}" == --trace ]]; then
    trace=$2
    shift 2
  fi
  ((keep)) || stop_gateway
  local portfile="$WORK/port.$((_GATEWAY_STARTS++))"
  if [[ -n "$trace" ]]; then
    strace -f -ttt -s 256 -e trace=sendto,write,writev -o "$trace" \
      "$GATEWAY" --port 0 "$@" >"$portfile" 2>>"$GATEWAY_ERR" &
    TRACER_PID=$!
  else
    "$GATEWAY" --port 0 "$@" >"$portfile" 2>>"$GATEWAY_ERR" &
    GATEWAY_PID=$!
  fi
  local i
  for ((i = 0; i < 200; i++)); do
    PORT=$(head -n 1 "$portfile" 2>/dev/null || true)
    [[ -n "$PORT" ]] && break
    sleep 0.02
  done
  if [[ -z "$PORT" ]]; then
    echo "the fake gateway did not start:" >&2
    cat "$GATEWAY_ERR" >&2
    exit 1
  fi
  # Under strace the gateway is the tracer's child.
  if [[ -n "$trace" ]]; then
    GATEWAY_PID=$(ps -o pid= --ppid "$TRACER_PID" | head -n 1 | tr -d ' ')
  fi
  _GATEWAY_PIDS+=("$GATEWAY_PID")
}

stop_gateway() {
  if [[ $GATEWAY_PID != 0 ]]; then
    kill -TERM "$GATEWAY_PID" 2>/dev/null || true
    wait "$GATEWAY_PID" 2>/dev/null || true
    # Forgotten once stopped: its number may later name another process.
    local pid kept=()
    for pid in "${_GATEWAY_PIDS[@]}"; do
      [[ $pid == "$GATEWAY_PID" ]] || kept+=("$pid")
    done
    _GATEWAY_PIDS=("${kept[@]}")
  fi
  if [[ $TRACER_PID != 0 ]]; then
    wait "$TRACER_PID" 2>/dev/null || true
  fi
  GATEWAY_PID=0
  TRACER_PID=0
}

url() { echo "http://127.0.0.1:$PORT"; }

_bench_cleanup() {
  local pid
  for pid in "${_GATEWAY_PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ $TRACER_PID != 0 ]] && { wait "$TRACER_PID" 2>/dev/null || true; }
  rm -rf "$WORK"
}
