#!/usr/bin/env bash
# The main job: install, build, then list the gateway's models and send one
# prompt to all of them. With a real gateway configured (TOLVEX_BASE-URL or
# --base-url, and TOLVEX_API_KEY), it runs against that gateway; otherwise it
# starts the project's fake gateway on a free loopback port and stops it
# afterwards. Extra arguments go to both commands (e.g. -p qwen).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh >/dev/null
scripts/build.sh build >/dev/null

bin=build/tolvex-cli
args=()
gateway_pid=""
cleanup() { [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null; true; }
trap cleanup EXIT

if [ -z "$(printenv 'TOLVEX_BASE-URL' || true)" ] || [ -z "${TOLVEX_API_KEY:-}" ]; then
  portfile=$(mktemp)
  build/fake-gateway --port 0 --key demo-key --scenario tools/fake-gateway/demo-scenario.json >"$portfile" &
  gateway_pid=$!
  for _ in $(seq 100); do [ -s "$portfile" ] && break; sleep 0.05; done
  port=$(head -n1 "$portfile")
  rm -f "$portfile"
  echo "(fake gateway on 127.0.0.1:$port)"
  args=(--base-url "http://127.0.0.1:$port" --api-key demo-key)
fi

"$bin" list "${args[@]}" "$@"
"$bin" call-all "${args[@]}" -w 16 -t 3 -m "用一句话介绍你自己" "$@"
