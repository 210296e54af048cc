#!/usr/bin/env bash
# A first run on a working default: builds the driver and the insurer simulator, starts the
# simulator on loopback, lays out run/ with one destination and a few sample claims, runs the
# driver in the foreground until every claim has its response (or Ctrl+C), and shows the records.
# Usage: bash scripts/run-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrin insurer-sim

root=$PWD/run
rm -rf "$root"
mkdir -p "$root/Demo"

"$build/bin/insurer-sim" --port 0 --bind 127.0.0.1 > "$root/insurer-sim.log" 2>&1 &
sim=$!
tavrin_pid=
cleanup() {
  [ -n "$tavrin_pid" ] && kill -INT "$tavrin_pid" 2>/dev/null && wait "$tavrin_pid" 2>/dev/null
  kill "$sim" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  port=$(sed -n 's/^insurer-sim listening on .*:\([0-9]*\)$/\1/p' "$root/insurer-sim.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the insurer simulator did not start:"; cat "$root/insurer-sim.log"; exit 1; }

# Three claims as a practice-management program would drop them: one file each, extension = id.
cp tests/cdanet/samples/v4_01_axxbill-red_1.txt "$root/Demo/input.001"
cp tests/cdanet/samples/v4_01_axxbill-red_2.txt "$root/Demo/input.002"
cp tests/cdanet/samples/v2_01_axxbill-red_1.txt "$root/Demo/input.003"

sed "s|^RootDir=.*|RootDir=$root|" examples/tavrin.ini > "$root/tavrin.ini"
cat >> "$root/tavrin.ini" <<INI

[Destination Demo]
endPoint=http://127.0.0.1:$port/
INI

echo "Insurer simulator on 127.0.0.1:$port (log: $root/insurer-sim.log)."
echo "TAVRIN runs in the foreground with $root/tavrin.ini; its log is $root/tavrin.log. Ctrl+C stops it."
"$build/bin/tavrin" -c "$root/tavrin.ini" &
tavrin_pid=$!
for _ in $(seq 300); do
  [ -f "$root/Demo/output.001" ] && [ -f "$root/Demo/output.002" ] && [ -f "$root/Demo/output.003" ] && break
  kill -0 "$tavrin_pid" 2>/dev/null || break
  sleep 0.2
done
kill -INT "$tavrin_pid" 2>/dev/null || true
wait "$tavrin_pid" || true
tavrin_pid=

echo
echo "Response records (office sequence, result code, extension, CDAnet response):"
for f in "$root"/Demo/output.*; do
  [ -f "$f" ] || continue
  printf '%s: ' "$(basename "$f")"
  cat "$f"
  echo
done
