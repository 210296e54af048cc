#!/usr/bin/env bash
# CPU per transaction over mutual TLS: the driver (client certificate from a CertificateFile,
# trusted authorities from a CACertificateFile) against curl posting the same envelope with the
# same certificates, a fresh process, connection and full handshake each time. Both talk to
# insurer-sim over TLS on 127.0.0.1.
#
#   bench/tls_driver_vs_curl.sh BUILD_DIR [N]
set -euo pipefail
build=$(cd "$1" && pwd)
n=${2:-40}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
bash "$here/tests/fixtures/make-pki.sh" "$work/pki" http://127.0.0.1:1 052181000 5957
pki=$work/pki
"$build/bin/insurer-sim" --port 0 --tls-cert "$pki/server-ok.pem" --tls-key "$pki/server-ok.key" \
  --client-ca "$pki/trust.pem" >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 50); do grep -q listening "$work/sim.out" && break; sleep 0.1; done
port=$(head -1 "$work/sim.out" | sed 's/.*:\([0-9]*\).*/\1/')
url=https://127.0.0.1:$port/NVB1/PEXAService

mkdir -p "$work/root/D"
cat >"$work/root/tavrin.ini" <<INI
[Main]
LogLevel=${LOGLEVEL:-1}
RootDir=$work/root
SleepSeconds=1
DumpMsgBuffers=1
[Destination D]
endPoint=$url
CertificateFile=$pki/client.pem
CACertificateFile=$pki/trust.pem
INI
claim=$here/tests/cdanet/samples/v4_01_axxbill-red_1.txt
for i in $(seq -w 1 "$n"); do cp "$claim" "$work/root/D/input.$i"; done

# Runs a command and prints the CPU seconds (user + system) it and its children used.
cpu() { python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=False)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f" % (r.ru_utime + r.ru_stime))
PY
}
# The driver's own CPU, read from the kernel just before it is stopped (the polling here is not counted).
cd "$work/root"
"$build/bin/tavrin" -c tavrin.ini &
pid=$!
while [ "$(ls D | grep -c '^output\.')" -lt "$n" ]; do sleep 0.2; done
ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
kill -INT "$pid"
wait "$pid" || true
cd - >/dev/null
driver_cpu=$(python3 -c "import os; print($ticks / os.sysconf('SC_CLK_TCK'))")
ok=$(grep -l '^100427,0,' "$work"/root/D/output.* | wc -l)
# The envelope the driver sent, posted by curl as it is.
python3 - "$work/root/D/send_dump.$(printf '%0*d' ${#n} 1)" "$work/envelope.xml" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(data.split(b'\r\n\r\n', 1)[1])
PY
curl_cpu=$(cpu bash -c "for i in \$(seq $n); do curl -s -o /dev/null --fail --cert '$pki/client.pem' \
  --cacert '$pki/trust.pem' -H 'Content-Type: text/xml; charset=utf-8' \
  -H 'SOAPAction: \"urn:pexa:v1:PEXAService\"' --data-binary @'$work/envelope.xml' '$url' || exit 1; done")
python3 - "$n" "$ok" "$driver_cpu" "$curl_cpu" <<'PY'
import sys
n, ok, d, c = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
print("transactions %d (%d answered with result 0)" % (n, ok))
print("driver CPU per transaction %.2f ms" % (1000 * d / n))
print("curl   CPU per transaction %.2f ms" % (1000 * c / n))
print("ratio driver/curl %.2f" % (d / c))
PY
