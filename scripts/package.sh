#!/usr/bin/env bash
# Builds the Debian package dist/tolvex-cli_<version>_<arch>.deb with CPack:
# what `cmake --install` puts below /usr (the stripped program, its man pages
# and completion scripts), with the runtime dependencies dpkg-shlibdeps reads
# off the binary. Installing it is `apt-get install ./dist/tolvex-cli_*.deb`.
#
#   scripts/package.sh [DIR]
#
# DIR is the build tree, build-package by default: configured there as a
# Release build of the program alone. An existing tree (such as the test
# build) is packed as it is configured, after an incremental build.
# The last line of output is the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-build-package}
scripts/deps.sh --package >/dev/null
if [ -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" >/dev/null
else
  cmake -S . -B "$dir" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" >/dev/null

# CPack leaves its staging tree beside the package; both go to a scratch
# folder, and only the package to dist/.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
(cd "$dir" && cpack -G DEB -B "$stage" >"$stage/cpack.log" 2>&1) || { cat "$stage/cpack.log" >&2; exit 1; }
mkdir -p dist
debs=("$stage"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package: CPack made no single .deb" >&2; cat "$stage/cpack.log" >&2; exit 1; }
mv -f "${debs[0]}" dist/
echo "$root/dist/$(basename "${debs[0]}")"
