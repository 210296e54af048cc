#!/usr/bin/env bash
# Builds the Debian package of tavrin, insurer-sim and cdanet into dist/.
# Usage: bash scripts/package.sh   (then: sudo apt install ./dist/tavrin_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrin insurer-sim cdanet man_pages package_changelog
root=$PWD
mkdir -p dist
(cd "$build" && cpack -G DEB -B "$root/dist/cpack" >/dev/null)
mv dist/cpack/tavrin_*.deb dist/
rm -rf dist/cpack
ls dist/tavrin_*.deb
