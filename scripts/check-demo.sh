#!/usr/bin/env bash
# Checks that scripts/demo.sh respects a configured gateway, against a fake
# gateway that this script starts as the "real" one (after a build, so the
# demo builds nothing):
#   scripts/check-demo.sh
# - configured by flags, the flags reach tolvex-cli untouched (the gateway
#   accepts only the user's key), the demo says how many calls call-all would
#   make, and without a yes it makes none;
# - with --yes, or configured by the environment or a file in $HOME, it calls
#   every model of that gateway and of no other;
# - with nothing configured, it runs against its own fake gateway.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-demo: $*" >&2; exit 1; }

scratch=$(mktemp -d)
gateway_pid=""
cleanup() {
  [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
build/fake-gateway --port 0 --key user-key --models a,b,c >"$scratch/port" &
gateway_pid=$!
for _ in $(seq 200); do [ -s "$scratch/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(head -n1 "$scratch/port")"
export HOME="$scratch/home"
mkdir -p "$HOME"

chats() { curl -sf "$url/_stats" | jq .chat_requests; }
reset() { curl -sf -X POST "$url/_reset" >/dev/null; }

# demo ARGS...: its status, output in $scratch/out and $scratch/err.
demo() {
  local status=0
  scripts/demo.sh "$@" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
  echo "$status"
}

[ "$(demo -u "$url" -k user-key)" = 1 ] || fail "without a yes the demo did not stop: $(cat "$scratch/err")"
grep -q "3 calls" "$scratch/err" || fail "the demo did not say how many calls: $(cat "$scratch/err")"
grep -q '^a ' "$scratch/out" || fail "the list did not reach the user's gateway: $(cat "$scratch/out")"
[ "$(chats)" = 0 ] || fail "the demo called models without a yes"

reset
[ "$(demo --base-url="$url" --api-key=user-key --yes)" = 0 ] || fail "--yes failed: $(cat "$scratch/err")"
[ "$(chats)" = 3 ] || fail "--yes made $(chats) calls, not 3"

reset
status=0
env "TOLVEX_BASE-URL=$url" TOLVEX_API_KEY=user-key scripts/demo.sh -p unknown >"$scratch/out" 2>"$scratch/err" <<<"y" || status=$?
[ "$status" = 0 ] || fail "a yes on standard input was not taken: $(cat "$scratch/err")"
[ "$(chats)" = 3 ] || fail "the environment's gateway got $(chats) calls, not 3"

reset
printf 'base-url: %s\napi-key: user-key\n' "$url" >"$HOME/.tolvex-cli.yaml"
[ "$(demo --yes)" = 0 ] || fail "the file's gateway was not used: $(cat "$scratch/out")"
[ "$(chats)" = 3 ] || fail "the file's gateway got $(chats) calls, not 3"
rm "$HOME/.tolvex-cli.yaml"

reset
[ "$(demo)" = 0 ] || fail "the demo against its own fake gateway failed: $(cat "$scratch/err")"
grep -q '^(fake gateway on 127.0.0.1:' "$scratch/out" || fail "no fake gateway was started"
[ "$(chats)" = 0 ] || fail "the demo's own run reached the user's gateway"
echo "check-demo: a configured gateway is used as given, and asked for"
