#!/usr/bin/env bash
# `tolvex-cli call-all` against a loopback HTTPS gateway: HTTP/2 (offered by
# ALPN, the slots multiplexed over a few connections) side by side with
# HTTP/1.1 over TLS (a handshake and a connection per slot), with plain
# HTTP/1.1 for scale.
#
#   bench/https_bench.sh BUILD_DIR [RUNS]
#
# The gateway is Debian's nginx serving a static model list of 10,000 models
# and one static answer for every chat, with a self-signed certificate made
# here by openssl for 127.0.0.1 (the program trusts it through CURL_CA_BUNDLE).
# Each case: median wall time of 10,000 calls at -w 256 (hyperfine), and the
# connections nginx accepted during one run, each one a TLS handshake.
# Needs nginx, openssl, hyperfine, python3 and jq. Every nginx started here is
# stopped by its PID.

set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
RUNS=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup "$1" nginx openssl hyperfine python3 jq

export HOME="$WORK"
export TOLVEX_API_KEY=test-key
unset NO_COLOR TERM TOLVEX_VERBOSE

NGINX_PID=0
stop_nginx() {
  if [[ $NGINX_PID != 0 ]]; then
    kill -TERM "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=0
  fi
}
trap 'stop_nginx; _bench_cleanup' EXIT INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
# The one certificate trusted, whatever the environment named before.
export CURL_CA_BUNDLE="$WORK/cert.pem" SSL_CERT_FILE="$WORK/cert.pem"
unset SSL_CERT_DIR

python3 - "$WORK/models.json" <<'EOF'
import json, sys
ids = ["gen-model-%06d" % i for i in range(1, 10001)]
with open(sys.argv[1], "w") as f:
    json.dump({"object": "list", "data": [{"id": i, "object": "model"} for i in ids]}, f)
EOF
# nginx's workers may run as another user: they read the model list.
chmod a+rx "$WORK"
chmod a+r "$WORK/models.json"
ANSWER='{"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Hello."},"finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":7}}'

# start_nginx LISTEN_FLAGS SCHEME: nginx on a free port with LISTEN_FLAGS
# ("ssl http2", "ssl" or ""); sets URL.
start_nginx() {
  stop_nginx
  local port back
  port=$(free_port)
  back=$(free_port)
  mkdir -p "$WORK/nginx"
  local tls=""
  [[ "$1" == ssl* ]] && tls="ssl_certificate $WORK/cert.pem; ssl_certificate_key $WORK/key.pem;"
  cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 8192; }
http {
  log_format cnx '\$connection_requests';
  access_log $WORK/nginx/access.log cnx buffer=256k;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  http2_max_concurrent_streams 128;
  # Like a real gateway, the front reads each chat's body before answering: an
  # answer sent while the request is still arriving ends its HTTP/2 stream
  # early, which no gateway does. The answer itself comes from a second
  # server over kept connections.
  upstream answer { server 127.0.0.1:$back; keepalive 64; }
  server {
    listen 127.0.0.1:$port $1;
    $tls
    location = /v1/models { default_type application/json; alias $WORK/models.json; }
    location = /v1/chat/completions {
      proxy_pass http://answer;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
    }
  }
  server {
    listen 127.0.0.1:$back;
    access_log off;
    location / { default_type application/json; return 200 '$ANSWER'; }
  }
}
EOF
  nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>>"$WORK/nginx/error.log" &
  NGINX_PID=$!
  local scheme=$2 i
  URL="$scheme://127.0.0.1:$port"
  for ((i = 0; i < 200; i++)); do
    curl -s --cacert "$WORK/cert.pem" -o /dev/null "$URL/v1/models" && return 0
    sleep 0.02
  done
  echo "nginx did not start:" >&2
  cat "$WORK/nginx/error.log" >&2
  exit 1
}

# connections_during CMD...: connections nginx accepted while CMD ran: the
# requests of the access log that were the first on their connection.
connections_during() {
  kill -USR1 "$NGINX_PID" # write out what the workers hold, then start afresh
  sleep 0.5
  : >"$WORK/nginx/access.log"
  "$@" >/dev/null
  sleep 0.2
  kill -USR1 "$NGINX_PID" # flush the buffered lines
  sleep 0.5
  grep -c '^1$' "$WORK/nginx/access.log" || true
}

declare -A T CONN OK
for c in h2 h1tls h1; do
  case $c in
    h2) start_nginx "ssl http2" https ;;
    h1tls) start_nginx "ssl" https ;;
    h1) start_nginx "" http ;;
  esac
  OK[$c]=$("$TOLVEX" call-all -u "$URL" -m hi -w 256 | grep -c '^✓ ' || true)
  hyperfine --warmup 1 --runs "$RUNS" --export-json "$WORK/$c.json" -n "$c" \
    "$TOLVEX call-all -u $URL -m hi -w 256" >/dev/null
  T[$c]=$(jq '.results[0].median' "$WORK/$c.json")
  CONN[$c]=$(connections_during "$TOLVEX" call-all -u "$URL" -m hi -w 256)
done
stop_nginx

echo "== call-all of 10,000 models at -w 256 against nginx on loopback =="
printf '%-28s %9s %13s %10s\n' case "wall (s)" "connections" succeeded
printf '%-28s %9.3f %13d %10d\n' "https, HTTP/2 (ALPN)" "${T[h2]}" "${CONN[h2]}" "${OK[h2]}"
printf '%-28s %9.3f %13d %10d\n' "https, HTTP/1.1" "${T[h1tls]}" "${CONN[h1tls]}" "${OK[h1tls]}"
printf '%-28s %9.3f %13d %10d\n' "http, HTTP/1.1" "${T[h1]}" "${CONN[h1]}" "${OK[h1]}"
awk -v a="${T[h1tls]}" -v b="${T[h2]}" 'BEGIN { printf "HTTP/1.1 over TLS takes %.2fx the time of HTTP/2\n", a / b }'
echo "(each https connection is one TLS handshake; the model list rides on one of them)"
