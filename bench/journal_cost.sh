#!/usr/bin/env bash
# The transaction journal's cost per claim: driver CPU (user + system) per transaction with the
# journal off (JournalFile empty), on (the default), and on with message bodies (JournalMessages=1),
# back to back (PauseAfterTransaction=0) over HTTP on loopback against insurer-sim. The runs of the
# three settings take turns, ROUNDS times (default 3), and each setting's range is printed.
#
#   bench/journal_cost.sh [N] [ROUNDS]    (default 200 claims per run; BUILD_DIR selects the build)
#   PROFILE=1 bench/journal_cost.sh ...   (also: the journal's share of a profiled run, with perf)
#
# A benchmark, not a test: nothing here passes or fails on speed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-200}
rounds=${2:-3}
bin=$(cd "${BUILD_DIR:-$here/build}" && pwd)/bin
samples=${SAMPLES_DIR:-$here/tests/cdanet/samples}
for program in tavrin insurer-sim; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program (build it first)" >&2; exit 2; }
done
[ "$n" -ge 1 ] && [ "$n" -le 999 ] || { echo "N must be 1..999" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Drops n claims at once into a running driver's destination; prints its CPU per transaction.
cat >"$work/batch.py" <<'PY'
import glob, os, sys, time

TICK = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK

pid, directory, samples, n = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
names = sorted(glob.glob(os.path.join(samples, "v*_01_*.txt")))
texts = [open(p, "rb").read().rstrip(b"\r\n") for p in names]
exts = ["%03d" % i for i in range(n)]
time.sleep(1.5)  # the driver's start-up is not counted
before = cpu_seconds(pid)
for i, e in enumerate(exts):
    with open(os.path.join(directory, "input." + e), "wb") as f:
        f.write(texts[i % len(texts)])
end = time.monotonic() + 30 + 2 * n
pending = set(exts)
while pending and time.monotonic() < end:
    pending = {e for e in pending if not os.path.exists(os.path.join(directory, "output." + e))}
    time.sleep(0.002)
if pending:
    sys.exit("records missing")
ok = sum(1 for e in exts if open(os.path.join(directory, "output." + e), "rb").read().split(b",")[1] == b"0")
print("%f %d" % ((cpu_seconds(pid) - before) / n, ok))
PY

"$bin/insurer-sim" --port 0 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/sim.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out" | head -1)
[ -n "$port" ] || { echo "insurer-sim did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/NVB1/PEXAService"

# run NAME [Main key=value...]: one driver in a fresh root, one batch; prints "cpu ok".
run() {
  local name=$1
  shift
  local root="$work/$name"
  rm -rf "$root"
  mkdir -p "$root/D1"
  {
    printf '[Main]\nLogLevel=2\nRootDir=%s\nSleepSeconds=1\nMaxRetries=0\nPauseAfterTransaction=0\n' "$root"
    for setting in "$@"; do echo "$setting"; done
    printf '\n[Destination D1]\nendPoint=%s\n' "$url"
  } >"$root/tavrin.ini"
  (cd "$root" && exec "$bin/tavrin" -c tavrin.ini >"$root/stdout" 2>"$root/stderr") &
  local pid=$!
  pids+=("$pid")
  local profiler=
  if [ -n "${PROFILE_TO:-}" ]; then
    perf record -q -e cpu-clock -F 2000 --call-graph dwarf,16384 -p "$pid" -o "$PROFILE_TO" 2>/dev/null &
    profiler=$!
  fi
  python3 "$work/batch.py" "$pid" "$root/D1" "$samples" "$n"
  if [ -n "$profiler" ]; then
    kill -INT "$profiler" 2>/dev/null || true
    wait "$profiler" 2>/dev/null || true
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "N = $n claims per run, $rounds rounds, insurer-sim on $url, load: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A results
for round in $(seq "$rounds"); do
  for setting in off on bodies; do
    case $setting in
      off) args=("JournalFile=") ;;
      on) args=() ;;
      bodies) args=("JournalMessages=1") ;;
    esac
    read -r cpu ok < <(run "$setting" "${args[@]}")
    [ "$ok" -eq "$n" ] || echo "warning: $setting round $round: $ok/$n succeeded" >&2
    results[$setting]="${results[$setting]:-} $cpu"
    awk -v r="$round" -v s="$setting" -v c="$cpu" 'BEGIN { printf "round %d  journal %-6s  %8.3f ms CPU per transaction\n", r, s, c * 1000 }'
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "${results[off]}" "${results[on]}" "${results[bodies]}" <<'PY'
import sys
off, on, bodies = ([float(v) * 1000 for v in arg.split()] for arg in sys.argv[1:4])
mean = lambda values: sum(values) / len(values)
median = lambda values: sorted(values)[len(values) // 2] if len(values) % 2 else \
    sum(sorted(values)[len(values) // 2 - 1:len(values) // 2 + 1]) / 2
for name, values in (("off", off), ("on", on), ("on, bodies", bodies)):
    print("journal %-10s  %.3f .. %.3f ms per transaction (mean %.3f, median %.3f)"
          % (name, min(values), max(values), mean(values), median(values)))
# The runs of one round share the machine's load of the moment, so the difference within a round
# is steadier than the difference of the means on a busy machine.
for name, values in (("on", on), ("on, bodies", bodies)):
    extra = mean(values) - mean(off)
    paired = [100 * (v - o) / o for v, o in zip(values, off)]
    print("cost of the journal (%s): %+.3f ms per transaction, %+.1f %% of a transaction without it;"
          " per round %s %%, median %+.1f %%"
          % (name, extra, 100 * extra / mean(off), " ".join("%+.1f" % p for p in paired), median(paired)))
PY

# PROFILE=1: one more run with the journal on, sampled by perf, and the share of the driver's CPU
# spent under its journal calls. A share within one process does not move with the machine's load
# the way the difference of two runs does.
if [ "${PROFILE:-0}" = 1 ]; then
  command -v perf >/dev/null || { echo "PROFILE=1 needs perf" >&2; exit 2; }
  PROFILE_TO=$work/perf.data run profiled >/dev/null; [ -z "${KEEP_PROFILE:-}" ] || cp "$work/perf.data" "$KEEP_PROFILE"
  perf report -i "$work/perf.data" --children --sort symbol --stdio -g none 2>/dev/null |
    awk '/driver::ClaimJournal::(taken|sending|finished|released|recovered)|journal::Journal::prune/ {
           gsub("%", "", $1); share += $1; print "  " $1 " %  " $4 }
         END { printf "share of the driver CPU under its journal calls: %.1f %%\n", share }'
fi
