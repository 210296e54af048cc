#!/usr/bin/env bash
# Speed of the driver against curl posting the same request, on loopback against insurer-sim.
#
#   bench/driver_vs_curl.sh [N]        (default N = 200 claims; BUILD_DIR selects the build, default build)
#
# Prints, each measured on this machine:
#   - CPU (user + system) per transaction of the driver, paced (PauseAfterTransaction left at its
#     default) and back to back (PauseAfterTransaction=0), and of curl posting the captured envelope
#     N times from one process, with the ratios (curl started once per POST is shown too);
#   - system calls per transaction of the driver back to back and of curl (perf's syscall
#     tracepoint, when available: a count that does not move with the machine's load);
#   - transactions per second with PauseAfterTransaction=0;
#   - file dropped -> response record latency on an idle driver (SleepSeconds=1), median and p95;
#   - idle CPU of a driver watching 10 destinations, in % of one core.
# A benchmark, not a test: nothing here passes or fails on speed.
# The work directory comes from mktemp -d: TMPDIR=/dev/shm takes the file system out of the
# driver's figure (curl writes no files). On an ext4 without a journal that has just deleted many
# files, creating each claim's record file can cost the kernel as much as the exchange itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-200}
bin=$(cd "${BUILD_DIR:-$here/build}" && pwd)/bin
samples=${SAMPLES_DIR:-$here/tests/cdanet/samples}
for program in tavrin insurer-sim; do
  [ -x "$bin/$program" ] || { echo "missing $bin/$program (build it first)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }
[ "$n" -ge 1 ] && [ "$n" -le 999 ] || { echo "N must be 1..999" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The measuring side: small Python helpers on the standard library only.
cat >"$work/measure.py" <<'PY'
import os, sys, time, glob, subprocess, statistics, random

TICK = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime

def claims(samples, n):
    names = sorted(glob.glob(os.path.join(samples, "v*_01_*.txt"))) or sorted(glob.glob(os.path.join(samples, "v*.txt")))
    texts = [open(p, "rb").read().rstrip(b"\r\n") for p in names]
    return [texts[i % len(texts)] for i in range(n)]

def drop(directory, ext, text):
    # As the practice program does: write the file under its final name and close it.
    with open(os.path.join(directory, "input." + ext), "wb") as f:
        f.write(text)

def wait_records(directory, exts, limit):
    end = time.monotonic() + limit
    pending = set(exts)
    while pending and time.monotonic() < end:
        pending = {e for e in pending if not os.path.exists(os.path.join(directory, "output." + e))}
        if pending:
            time.sleep(0.001)
    return not pending

def batch(pid, directory, samples, n):
    """Drops n claims at once; CPU of the driver and wall time until the last record."""
    texts = claims(samples, n)
    exts = ["%03d" % i for i in range(n)]
    time.sleep(1.5)
    before = cpu_seconds(pid)
    start = time.monotonic()
    for e, t in zip(exts, texts):
        drop(directory, e, t)
    if not wait_records(directory, exts, 30 + n * 2):
        sys.exit("records missing")
    wall = time.monotonic() - start
    cpu = cpu_seconds(pid) - before
    ok = sum(1 for e in exts if open(os.path.join(directory, "output." + e), "rb").read().split(b",")[1] == b"0")
    print("%f %f %d" % (cpu / n, wall, ok))

def latency(directory, samples, count):
    texts = claims(samples, count)
    times = []
    time.sleep(1.5)
    for i in range(count):
        time.sleep(random.uniform(0.3, 1.3))  # land anywhere in the driver's sleep
        e = "%03d" % (500 + i)
        start = time.monotonic()
        drop(directory, e, texts[i])
        if not wait_records(directory, [e], 30):
            sys.exit("record missing")
        times.append((time.monotonic() - start) * 1000)
    times.sort()
    print("%f %f" % (statistics.median(times), times[int(0.95 * (len(times) - 1))]))

def idle(pid, seconds):
    time.sleep(2)
    before = cpu_seconds(pid)
    start = time.monotonic()
    time.sleep(seconds)
    print("%f" % (100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)))

CURL_POST = ['header = "Content-Type: text/xml; charset=utf-8"', 'header = "SOAPAction: \\"urn:pexa:v1:PEXAService\\""']

def run_curl(args):
    p = subprocess.Popen(["curl", "-s"] + args)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("curl failed")
    return usage.ru_utime + usage.ru_stime

def curl(url, envelope, n, work):
    """CPU per POST: one curl process posting n times (like the long-running driver), and one
    process per POST (start-up included)."""
    config = os.path.join(work, "curl.cfg")
    with open(config, "w") as f:
        for i in range(n):
            f.write("url = \"%s\"\n" % url)
            f.write("data-binary = \"@%s\"\n" % envelope)
            f.write("output = \"/dev/null\"\n")
            for line in CURL_POST:
                f.write(line + "\n")
            if i + 1 < n:
                f.write("next\n")
    one = run_curl(["-K", config]) / n
    each = sum(run_curl(["-K", os.path.join(work, "curl1.cfg")]) for _ in range(min(n, 50))) / min(n, 50)
    print("%f %f" % (one, each))

def curl_single(url, envelope, work):
    with open(os.path.join(work, "curl1.cfg"), "w") as f:
        f.write("url = \"%s\"\ndata-binary = \"@%s\"\noutput = \"/dev/null\"\n" % (url, envelope))
        for line in CURL_POST:
            f.write(line + "\n")

def capture(record_dir, out):
    raw = open(os.path.join(record_dir, "request-1.http"), "rb").read()
    open(out, "wb").write(raw.split(b"\r\n\r\n", 1)[1])

cmd = sys.argv[1]
if cmd == "batch": batch(int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]))
elif cmd == "latency": latency(sys.argv[2], sys.argv[3], int(sys.argv[4]))
elif cmd == "idle": idle(int(sys.argv[2]), float(sys.argv[3]))
elif cmd == "curl":
    curl_single(sys.argv[2], sys.argv[3], sys.argv[5])
    curl(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
elif cmd == "capture": capture(sys.argv[2], sys.argv[3])
PY
measure() { python3 "$work/measure.py" "$@"; }

# The insurer simulator on a free loopback port.
"$bin/insurer-sim" --port 0 >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/sim.out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out" | head -1)
[ -n "$port" ] || { echo "insurer-sim did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/NVB1/PEXAService"

# A driver in its own root: run_driver NAME DESTINATIONS [Main key=value...]; sets driver_pid.
run_driver() {
  local name=$1 destinations=$2
  shift 2
  local root="$work/$name"
  mkdir -p "$root"
  {
    echo "[Main]"
    echo "LogLevel=2"
    echo "LogFile=tavrin.log"
    echo "RootDir=$root"
    echo "SleepSeconds=1"
    echo "MaxRetries=0"
    for setting in "$@"; do echo "$setting"; done
    for i in $(seq "$destinations"); do
      mkdir -p "$root/D$i"
      printf '\n[Destination D%s]\nendPoint=%s\n' "$i" "$url"
    done
  } >"$root/tavrin.ini"
  (cd "$root" && exec "$bin/tavrin" -c tavrin.ini >"$root/stdout" 2>"$root/stderr") &
  driver_pid=$!
  pids+=("$driver_pid")
}
stop_driver() { kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# The envelope the driver sends, captured once by the canned peer.
mkdir -p "$work/capture"
echo '{"answers": [{"status": 500, "body": ""}]}' >"$work/capture/script.json"
python3 "$here/tests/peers/canned_peer.py" --script "$work/capture/script.json" --record-dir "$work/capture" \
  >"$work/capture/port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/capture/port" ] && break; sleep 0.05; done
capture_url="http://127.0.0.1:$(head -1 "$work/capture/port")/NVB1/PEXAService"
mkdir -p "$work/cap/D1"
printf '[Main]\nLogLevel=2\nRootDir=%s\nSleepSeconds=1\nMaxRetries=0\n\n[Destination D1]\nendPoint=%s\n' \
  "$work/cap" "$capture_url" >"$work/cap/tavrin.ini"
python3 - "$samples" "$work/cap/D1/input.001" <<'PY'
import glob, os, sys
names = sorted(glob.glob(os.path.join(sys.argv[1], "v*_01_*.txt"))) or sorted(glob.glob(os.path.join(sys.argv[1], "v*.txt")))
open(sys.argv[2], "wb").write(open(names[0], "rb").read().rstrip(b"\r\n"))
PY
(cd "$work/cap" && exec "$bin/tavrin" -c tavrin.ini >/dev/null 2>&1) &
cap_pid=$!
pids+=("$cap_pid")
for _ in $(seq 200); do [ -e "$work/capture/request-1.http" ] && break; sleep 0.05; done
stop_driver "$cap_pid"
measure capture "$work/capture" "$work/envelope.xml"

echo "N = $n claims, insurer-sim on $url"

read -r curl_cpu curl_each < <(measure curl "$url" "$work/envelope.xml" "$n" "$work")

run_driver paced 1
read -r paced_cpu paced_wall paced_ok < <(measure batch "$driver_pid" "$work/paced/D1" "$samples" "$n")
stop_driver "$driver_pid"

# System calls per transaction, counted by perf's tracepoint: unlike CPU time, the count does not
# move with the machine's load. Skipped where perf or the tracepoint is not available.
syscalls_of() { awk -F, '/raw_syscalls:sys_enter/ { print $1 }' "$1" 2>/dev/null | head -1; }
curl_calls=
if perf stat -x, -e raw_syscalls:sys_enter -o "$work/perf-probe" -- true 2>/dev/null; then
  perf stat -x, -e raw_syscalls:sys_enter -o "$work/perf-curl" -- curl -s -K "$work/curl.cfg" || true
  curl_calls=$(syscalls_of "$work/perf-curl")
fi

run_driver b2b 1 "PauseAfterTransaction=0"
driver_calls=
if [ -n "$curl_calls" ]; then
  perf stat -x, -e raw_syscalls:sys_enter -p "$driver_pid" -o "$work/perf-driver" 2>/dev/null &
  perf_pid=$!
fi
read -r b2b_cpu b2b_wall b2b_ok < <(measure batch "$driver_pid" "$work/b2b/D1" "$samples" "$n")
if [ -n "$curl_calls" ]; then
  kill -INT "$perf_pid" 2>/dev/null || true
  wait "$perf_pid" 2>/dev/null || true
  driver_calls=$(syscalls_of "$work/perf-driver")
fi
stop_driver "$driver_pid"

run_driver idle1 1
read -r lat_median lat_p95 < <(measure latency "$work/idle1/D1" "$samples" 20)
stop_driver "$driver_pid"

run_driver idle10 10
read -r idle_pct < <(measure idle "$driver_pid" 20)
stop_driver "$driver_pid"

awk -v n="$n" -v curl="$curl_cpu" -v each="$curl_each" -v pc="$paced_cpu" -v pw="$paced_wall" -v pok="$paced_ok" \
    -v bc="$b2b_cpu" -v bw="$b2b_wall" -v bok="$b2b_ok" -v lm="$lat_median" -v lp="$lat_p95" \
    -v idle="$idle_pct" -v cc="${curl_calls:-0}" -v dc="${driver_calls:-0}" 'BEGIN {
  printf "curl CPU per POST, one process           %8.3f ms  (one process per POST: %.3f ms)\n", curl * 1000, each * 1000
  printf "driver CPU per transaction, paced         %8.3f ms  (%.2f x curl; %d/%d succeeded, %.1f s)\n", pc * 1000, pc / curl, pok, n, pw
  printf "driver CPU per transaction, pause 0       %8.3f ms  (%.2f x curl; %d/%d succeeded)\n", bc * 1000, bc / curl, bok, n
  if (cc > 0 && dc > 0)
    printf "system calls per transaction, pause 0     %8.1f  (curl, one process: %.1f; the driver'"'"'s includes its 1.5 s idle before the batch)\n", dc / n, cc / n
  printf "transactions per second, pause 0          %8.1f\n", n / bw
  printf "file drop -> record, idle driver          %8.1f ms median, %.1f ms p95 (20 drops)\n", lm, lp
  printf "idle CPU, 10 destinations                 %8.3f %% of a core\n", idle
}'
