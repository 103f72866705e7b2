#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
set -euo pipefail
packages=(
  cmake g++ make ccache pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libtomlplusplus-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  bash-completion zsh fish
  curl jq hyperfine wrk time strace
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
