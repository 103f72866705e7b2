#!/usr/bin/env bash
# Decoding against the transfer floor: the answers are served as static files
# by Debian's nginx on loopback, and each case is timed next to the transfer
# alone (`curl -s URL >/dev/null` of the same body), in one hyperfine run.
#
#   bench/floor_bench.sh BUILD_DIR [BASE_CLI]
#
# BASE_CLI, when given, is an earlier tolvex-cli timed in the same runs, so
# each row also shows this build / that one.
#
# The bodies are taken once from fake-gateway (plain shape and --shape real)
# and written to files:
#   call of a 100,000-event stream, plain and real shape (to /dev/null)
#   list -f names of 100,000 models, plain and real shape (to /dev/null)
# Then: peak resident size of the plain 100,000-model list, and start-up
# (--help), for both builds. Target: every row at most 4x its floor.
# RUNS sets the timed runs per command (default 10). Needs nginx, curl,
# hyperfine, jq, python3 and /usr/bin/time. Every server started here is
# stopped by its PID.

set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [BASE_CLI]}
base=${2:-}
runs=${RUNS:-10}
source "$(dirname "$0")/lib.sh"
bench_setup "$build" nginx curl hyperfine jq python3 /usr/bin/time
cli=$TOLVEX
export HOME=$WORK TOLVEX_API_KEY=test-key
unset NO_COLOR TERM TOLVEX_VERBOSE
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

NGINX_PID=0
stop_nginx() {
  if [[ $NGINX_PID != 0 ]]; then
    kill -TERM "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=0
  fi
}
trap 'stop_nginx; _bench_cleanup' EXIT INT TERM

median() { jq -r ".results[$2].median" "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" 'BEGIN { print (r <= 4 ? "ok" : "MISSED") }'; }
peak_kib() {
  local k
  for k in 1 2 3; do
    /usr/bin/time -v -o "$WORK/time.v" "$@" >/dev/null 2>/dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.v"
  done | sort -n | sed -n 2p
}
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ---------------------------------------------------------------- the bodies
mkdir -p "$WORK/www/plain/v1/chat" "$WORK/www/real/v1/chat"
REQ='{"model":"gen-model-000001","messages":[{"role":"user","content":"hi"}],"stream":true}'
for shape in plain real; do
  start_gateway --chunks 100000 --models-count 100000 --shape "$shape"
  curl -sf -H "Authorization: Bearer test-key" "$(url)/v1/models" >"$WORK/www/$shape/v1/models"
  curl -sf -H "Authorization: Bearer test-key" -H "Content-Type: application/json" \
    -d "$REQ" "$(url)/v1/chat/completions" >"$WORK/www/$shape/v1/chat/completions"
done
stop_gateway
chmod -R a+rX "$WORK"  # nginx's workers may run as another user

# ---------------------------------------------------------------- nginx
port=$(free_port)
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $WORK/www;
    location ~ /v1/models\$ { default_type application/json; }
    # The static module answers GET only: a chat's POST is turned into the file.
    location ~ /v1/chat/completions\$ {
      default_type text/event-stream;
      error_page 405 =200 \$uri;
    }
  }
}
EOF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>>"$WORK/nginx/error.log" &
NGINX_PID=$!
U="http://127.0.0.1:$port"
for ((i = 0; i < 200; i++)); do
  curl -sf -o /dev/null "$U/plain/v1/models" && break
  sleep 0.02
done

# The outputs must agree with the gateway's bodies before the figures mean anything.
for shape in plain real; do
  n=$("$cli" list -u "$U/$shape" -f names | wc -l)
  [[ $n == 100000 ]] || { echo "list of the $shape shape: $n names, not 100000" >&2; exit 1; }
  "$cli" call gen-model-000001 -u "$U/$shape" -m hi | grep -q 't100000 ' ||
    { echo "call of the $shape shape: the last piece is missing" >&2; exit 1; }
  if [[ -n "$base" ]]; then
    cmp <("$cli" list -u "$U/$shape" -f names) <("$base" list -u "$U/$shape" -f names)
    cmp <("$cli" call gen-model-000001 -u "$U/$shape" -m hi) <("$base" call gen-model-000001 -u "$U/$shape" -m hi)
  fi
done

# ---------------------------------------------------------------- timing
declare -A ROW
cases=("call plain" "call real" "list plain" "list real")
for c in "${cases[@]}"; do
  set -- $c
  kind=$1 shape=$2
  if [[ $kind == call ]]; then
    floor="curl -s $U/$shape/v1/chat/completions"
    ours="$cli call gen-model-000001 -u $U/$shape -m hi"
  else
    floor="curl -s $U/$shape/v1/models"
    ours="$cli list -u $U/$shape -f names"
  fi
  args=(-n floor "$floor" -n ours "$ours")
  [[ -n "$base" ]] && args+=(-n base "${ours/#$cli/$base}")
  echo "== $kind, $shape shape"
  hyperfine -N --output=null --warmup 2 --runs "$runs" --style basic \
    --export-json "$WORK/$kind.$shape.json" "${args[@]}"
  ROW[$c]=$WORK/$kind.$shape.json
done

mem_ours=$(peak_kib "$cli" list -u "$U/plain" -f names)
[[ -n "$base" ]] && mem_base=$(peak_kib "$base" list -u "$U/plain" -f names)
hyperfine -N --output=null --warmup 3 --runs "$((runs * 3))" --style basic \
  --export-json "$WORK/help.json" -n ours "$cli --help" ${base:+-n base "$base --help"} >/dev/null

echo
echo "== ratios to the floor (curl of the same static body); target <= 4"
printf '%-46s %8s %8s %12s\n' case ours base "ours / base"
labels=("call, 100,000-event stream, plain shape" "call, 100,000-event stream, real shape"
  "list -f names, 100,000 models, plain shape" "list -f names, 100,000 models, real shape")
for i in "${!cases[@]}"; do
  j=${ROW[${cases[$i]}]}
  r=$(ratio "$(median "$j" 1)" "$(median "$j" 0)")
  if [[ -n "$base" ]]; then
    printf '%-46s %8s %8s %12s   %s\n' "${labels[$i]}" "$r" "$(ratio "$(median "$j" 2)" "$(median "$j" 0)")" \
      "$(ratio "$(median "$j" 1)" "$(median "$j" 2)")" "$(verdict "$r")"
  else
    printf '%-46s %8s %8s %12s   %s\n' "${labels[$i]}" "$r" - - "$(verdict "$r")"
  fi
done
if [[ -n "$base" ]]; then
  printf '%-46s %8s %8s %12s\n' "peak memory, list of 100,000 models (KiB)" "$mem_ours" "$mem_base" \
    "$(ratio "$mem_ours" "$mem_base")"
  printf '%-46s %8s %8s %12s\n' "start-up, --help (ms)" \
    "$(awk -v t="$(median "$WORK/help.json" 0)" 'BEGIN { printf "%.2f", t * 1000 }')" \
    "$(awk -v t="$(median "$WORK/help.json" 1)" 'BEGIN { printf "%.2f", t * 1000 }')" \
    "$(ratio "$(median "$WORK/help.json" 0)" "$(median "$WORK/help.json" 1)")"
else
  printf '%-46s %8s\n' "peak memory, list of 100,000 models (KiB)" "$mem_ours"
fi
