#!/usr/bin/env bash
# The main job: install, build, and run tolvex-cli. Without TOLVEX_BASE_URL
# set, it starts the project's fake gateway on a free loopback port, runs
# against it, and stops it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh >/dev/null
scripts/build.sh build >/dev/null
build/tolvex-cli --help
