#!/usr/bin/env bash
# Sets up and runs the driver in the foreground on a working default. Usage: bash scripts/run-demo.sh
# Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrin
root=$PWD/run
mkdir -p "$root"
sed "s|^RootDir=.*|RootDir=$root|" examples/tavrin.ini > "$root/tavrin.ini"
echo "TAVRIN runs in the foreground with $root/tavrin.ini; its log is $root/tavrin.log. Ctrl+C stops it."
exec "$build/bin/tavrin" -c "$root/tavrin.ini"
