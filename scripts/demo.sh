#!/usr/bin/env bash
# The main job: install what the build needs, build tolvex-cli and the fake
# gateway (nothing else), then list the gateway's models and send one prompt
# to all of them.
#
#   scripts/demo.sh [--yes] [tolvex-cli flags...]
#
# A gateway configured by flag (-u/--base-url, -k/--api-key, --config), by
# environment (TOLVEX_BASE-URL, TOLVEX_API_KEY) or by a configuration file in
# $HOME is used as it is: the flags reach tolvex-cli untouched. Before
# call-all sends the prompt to every model of such a gateway, the demo says
# how many calls that makes and waits for a yes; --yes gives it up front.
# With no gateway configured, it starts the project's fake gateway on a free
# loopback port and stops it afterwards. Other flags go to both commands
# (e.g. -p qwen).
set -euo pipefail
cd "$(dirname "$0")/.."

yes=0
configured=0
args=()
for a in "$@"; do
  case $a in
    --yes) yes=1; continue ;;
    -u | -k | -u?* | -k?* | --base-url | --base-url=* | --api-key | --api-key=* | --config | --config=*)
      configured=1 ;;
  esac
  args+=("$a")
done
[ -n "$(printenv 'TOLVEX_BASE-URL' || true)" ] && configured=1
[ -n "${TOLVEX_API_KEY:-}" ] && configured=1
# The files tolvex-cli looks for in $HOME, in its order.
if [ -n "${HOME:-}" ]; then
  for ext in json toml yaml yml properties props prop hcl tfvars dotenv env ini ""; do
    f="$HOME/.tolvex-cli${ext:+.$ext}"
    if [ -e "$f" ] && [ ! -d "$f" ]; then configured=1; break; fi
  done
fi

bin=build/tolvex-cli
if [ ! -x "$bin" ] || [ ! -x build/fake-gateway ]; then
  echo "First run: installing what the build needs and building tolvex-cli and the fake gateway (a minute or two)..." >&2
fi
scripts/deps.sh >/dev/null
# A tree made here has no tests, so GoogleTest is not needed; a tree made by
# scripts/build.sh is used as it is, building only the two programs.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
log=build/demo-build.log
if ! cmake --build build -j"$(nproc)" --target tolvex-cli fake-gateway >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

gateway_pid=""
cleanup() { [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null; true; }
trap cleanup EXIT

if [ $configured = 0 ]; then
  portfile=$(mktemp)
  build/fake-gateway --port 0 --scenario tools/fake-gateway/demo-scenario.json >"$portfile" &
  gateway_pid=$!
  for _ in $(seq 100); do [ -s "$portfile" ] && break; sleep 0.05; done
  port=$(head -n1 "$portfile")
  rm -f "$portfile"
  echo "(fake gateway on 127.0.0.1:$port)"
  args=(--base-url "http://127.0.0.1:$port" --api-key test-key "${args[@]}")
fi

"$bin" list "${args[@]}"

if [ $configured = 1 ]; then
  calls=$("$bin" list "${args[@]}" -f names 2>/dev/null | grep -c . || true)
  if [ "$calls" -gt 0 ] && [ $yes = 0 ]; then
    echo "call-all will send one prompt to each of these $calls models: $calls calls to the gateway, which may use up quota." >&2
    answer=""
    read -r -p "Go on? [y/N] " answer || true
    case $answer in
      y | Y | yes | Yes | YES) ;;
      *) echo "Nothing sent. Run scripts/demo.sh --yes ... to skip this question." >&2; exit 1 ;;
    esac
  fi
fi
"$bin" call-all -w 16 -t 3 -m "用一句话介绍你自己" "${args[@]}"
