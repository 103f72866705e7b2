#!/usr/bin/env bash
# Installs what the benchmarks need: the Debian packages of scripts/deps.sh --dev,
# Node.js and npm (Debian's, only when missing), and the Node SDK peer of
# bench/node at the version its lock file names.
#
#   scripts/bench-deps.sh
#
# Exit status 0 when everything is in place; 1 when the Debian packages
# cannot be installed; 3 when only the Node peer is missing (no node or npm,
# or the npm registry cannot be reached), so a caller can run the other
# benchmarks without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/deps.sh" --dev || { echo "bench-deps: the Debian packages could not be installed" >&2; exit 1; }

# The machine may already have Node.js from another source; only what is
# missing comes from Debian.
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
if [[ ${#node_packages[@]} -gt 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update && apt-get install -y --no-install-recommends "${node_packages[@]}"; }; then
    echo "bench-deps: could not install ${node_packages[*]}; the Node peer is skipped" >&2
    exit 3
  fi
fi

# The installed SDK is kept when it is the locked version, so a second run
# needs no registry.
peer="$root/bench/node"
locked=$(node -e 'const l = require(process.argv[1]); console.log(l.packages["node_modules/openai"].version)' \
  "$peer/package-lock.json")
installed=$(node -e 'try { console.log(require(process.argv[1]).version) } catch { console.log("none") }' \
  "$peer/node_modules/openai/package.json")
if [[ "$installed" != "$locked" ]]; then
  # Bounded: an unreachable registry fails within the limit instead of hanging.
  if ! (cd "$peer" && timeout 300 npm ci --no-audit --no-fund --prefer-offline); then
    echo "bench-deps: npm could not install the Node SDK peer; it is skipped" >&2
    exit 3
  fi
fi
echo "bench-deps: ready (node $(node --version), openai $locked)"
