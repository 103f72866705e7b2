#!/usr/bin/env bash
# Installs Debian packages (apt-get update runs only when something is missing).
#
#   scripts/deps.sh            what building tolvex-cli and the fake gateway needs
#   scripts/deps.sh --package  that, and what scripts/package.sh needs
#   scripts/deps.sh --dev      all of it, and what the tests, fuzzing and benchmarks need
set -euo pipefail
# ca-certificates: the system's CAs for https:// gateways (and the HTTPS tests);
# libcurl only recommends it, and recommended packages are not installed here.
build=(
  cmake g++ make pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libtomlplusplus-dev libicu-dev
  ca-certificates
)
package=(dpkg-dev file)
dev=(
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  bash-completion zsh fish openssl man-db
  curl jq hyperfine wrk time strace nginx
  python3
  clang libclang-rt-14-dev
  chromium fonts-wqy-microhei  # the browser checks of the HTML pages, with a CJK font for screenshots
)
packages=("${build[@]}")
case "${1:-}" in
  "") ;;
  --package) packages+=("${package[@]}") ;;
  --dev) packages+=("${package[@]}" "${dev[@]}") ;;
  *) echo "usage: scripts/deps.sh [--package | --dev]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
