#!/usr/bin/env bash
# CPU per transaction over mutual TLS on 127.0.0.1, side by side in one run, every peer insurer-sim:
#
#  - the driver (client certificate from a CertificateFile, trusted authorities from a
#    CACertificateFile, PauseAfterTransaction=0, no message dumps);
#  - curl, a fresh process per post (connection and full handshake each time);
#  - ONE curl process posting N times, each post on a fresh connection with a full handshake
#    (Connection: close, no session-id reuse), same certificates and envelope;
#  - the driver with WS-Security (UsernameToken digest, BinarySecurityToken, body signed and
#    encrypted, the answer signed and encrypted by the simulator and verified and decrypted by the
#    driver) and the same driver without it, on the same keys: the difference is the WS-Security
#    share per transaction.
#
#   bench/tls_driver_vs_curl.sh BUILD_DIR [N]
#   PROFILE=1 ...   also: one more WS-Security run sampled with perf, and the share of the driver's
#                   CPU in the main parts (parsing keys and certificates, TLS context, RSA, XML)
# The work directory comes from mktemp -d: TMPDIR=/dev/shm takes the file system out of the
# driver's figure (curl writes no files). On an ext4 without a journal that has just deleted many
# files, creating each claim's record file can cost the kernel as much as the exchange itself.
set -euo pipefail
build=$(cd "$1" && pwd)
n=${2:-40}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
sim=
trap '[ -z "$sim" ] || kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
bash "$here/tests/fixtures/make-pki.sh" "$work/pki" http://127.0.0.1:1 052181000 5957
bash "$here/tests/fixtures/make-wsse-keys.sh" "$work/keys" >/dev/null
pki=$work/pki
keys=$work/keys
claim=$here/tests/cdanet/samples/v4_01_axxbill-red_1.txt

# Starts insurer-sim with the given arguments; sets sim (its pid) and url.
start_sim() {
  "$build/bin/insurer-sim" --port 0 "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim=$!
  for _ in $(seq 50); do grep -q listening "$work/sim.out" && break; sleep 0.1; done
  port=$(head -1 "$work/sim.out" | sed 's/.*:\([0-9]*\).*/\1/')
  url=https://127.0.0.1:$port/NVB1/PEXAService
}
stop_sim() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; sim=; }

# Runs the driver on N copies of the claim (or COUNT) against $url with the destination lines given;
# prints its own CPU seconds, read from the kernel just before it is stopped (the polling here is not
# counted). DUMP=1 keeps the message dumps. With PROFILE_TO set, perf samples the driver into that file.
run_driver() {  # name destination-lines [count]
  local root=$work/$1 n=${3:-$n}
  mkdir -p "$root/D"
  printf '[Main]\nLogLevel=%s\nRootDir=%s\nSleepSeconds=1\nPauseAfterTransaction=0\nDumpMsgBuffers=%s\n[Destination D]\nendPoint=%s\n%s\n' \
    "${LOGLEVEL:-1}" "$root" "${DUMP:-0}" "$url" "$2" >"$root/tavrin.ini"
  for i in $(seq -w 1 "$n"); do cp "$claim" "$root/D/input.$i"; done
  (cd "$root" && exec "$build/bin/tavrin" -c tavrin.ini) &
  local pid=$! perf_pid=
  if [ -n "${PROFILE_TO:-}" ]; then
    perf record -q -e cpu-clock -F 2000 --call-graph dwarf,16384 -p "$pid" -o "$PROFILE_TO" 2>/dev/null &
    perf_pid=$!
  fi
  while [ "$(ls "$root/D" | grep -c '^output\.')" -lt "$n" ]; do sleep 0.2; done
  local ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  [ -z "$perf_pid" ] || { kill -INT "$perf_pid"; wait "$perf_pid" || true; }
  kill -INT "$pid"
  wait "$pid" || true
  local ok
  ok=$(grep -l '^100427,0,' "$root"/D/output.* | wc -l)
  [ "$ok" -eq "$n" ] || echo "$1: only $ok of $n claims answered with result 0" >&2
  python3 -c "import os; print($ticks / os.sysconf('SC_CLK_TCK'))"
}

# Runs a command and prints the CPU seconds (user + system) it and its children used.
cpu() { python3 - "$@" <<'PY'
import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], check=False)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f" % (u.ru_utime + u.ru_stime) if r.returncode == 0 else "nan")
PY
}

# --- The driver against curl, on the PKI of the TLS tests -----------------------------------------
start_sim --tls-cert "$pki/server-ok.pem" --tls-key "$pki/server-ok.key" --client-ca "$pki/trust.pem"
tls_lines="CertificateFile=$pki/client.pem
CACertificateFile=$pki/trust.pem"
# The envelope the driver sends (from the dump of one claim, not measured), posted by curl as it is.
DUMP=1 run_driver envelope "$tls_lines" 1 >/dev/null
driver_cpu=$(run_driver tls "$tls_lines")
python3 - "$work/envelope/D/send_dump.1" "$work/envelope.xml" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(data.split(b'\r\n\r\n', 1)[1])
PY
curl_args="-s -o /dev/null --fail --cert '$pki/client.pem' --cacert '$pki/trust.pem' \
  -H 'Content-Type: text/xml; charset=utf-8' -H 'SOAPAction: \"urn:pexa:v1:PEXAService\"' \
  --data-binary @'$work/envelope.xml'"
curl_cpu=$(cpu bash -c "for i in \$(seq $n); do curl $curl_args '$url' || exit 1; done")
# One process: N url entries; Connection: close and no session-id cache make each post a new
# connection with a full handshake.
{
  for _ in $(seq "$n"); do printf 'url = "%s"\noutput = "/dev/null"\n' "$url"; done
} >"$work/curl.config"
before=$(wc -l <"$work/sim.out")
curl_one_cpu=$(cpu bash -c "curl $curl_args --no-sessionid -H 'Connection: close' --config '$work/curl.config'")
connections=$(( $(wc -l <"$work/sim.out") - before ))
stop_sim

# --- WS-Security share: the same driver and keys with and without it ------------------------------
password=Us3r-Pa55word
key_lines="CertificateFile=$keys/client.pem
CertificateKeyPassword=client-key-pw
CACertificateFile=$keys/ca.pem
MaxRetries=0"
wsse_lines="$key_lines
WS-Security=1
Username=office1
UserPassword=$password
Authentication=UsernameTokenDigest BinarySecurityToken
SignMessageBody=1
EncryptMessageBody=1
EncryptCertificateFile=$keys/insurer-cert.pem"
sim_tls=(--tls-cert "$keys/insurer-cert.pem" --tls-key "$keys/insurer-key.pem" --client-ca "$keys/ca.pem")
sim_wsse=(--wsse-user office1 --wsse-password "$password" --wsse-verify "$keys/ca.pem" --wsse-key "$keys/insurer.pem"
  --wsse-sign --wsse-encrypt)
start_sim "${sim_tls[@]}"
plain_cpu=$(run_driver plain "$key_lines")
stop_sim
start_sim "${sim_tls[@]}" "${sim_wsse[@]}"
wsse_cpu=$(run_driver wsse "$wsse_lines")
checked=$(grep -c 'signature ok (Body signed), decrypted; reply encrypted to .*, reply signed' "$work/sim.out" || true)
stop_sim

python3 - "$n" "$driver_cpu" "$curl_cpu" "$curl_one_cpu" "$connections" "$plain_cpu" "$wsse_cpu" "$checked" <<'PY'
import sys
n = int(sys.argv[1])
d, c, c1 = (float(x) for x in sys.argv[2:5])
conns = sys.argv[5]
p, w, checked = float(sys.argv[6]), float(sys.argv[7]), int(sys.argv[8])
ms = lambda s: 1000 * s / n
print("transactions %d per run" % n)
print("driver CPU per TLS transaction          %.2f ms" % ms(d))
print("curl (process per post) per transaction %.2f ms   driver/curl %.2f" % (ms(c), d / c))
print("curl (one process, %s posts)            %.2f ms   driver/curl %.2f" % (conns, ms(c1), d / c1))
print("driver mutual TLS, password key         %.2f ms" % ms(p))
print("driver the same with WS-Security        %.2f ms   (%d answers verified by the simulator's log)" % (ms(w), checked))
print("WS-Security share per transaction       %.2f ms" % (ms(w) - ms(p)))
PY

if [ -n "${PROFILE:-}" ]; then
  command -v perf >/dev/null || { echo "PROFILE=1 needs perf" >&2; exit 2; }
  start_sim "${sim_tls[@]}" "${sim_wsse[@]}"
  PROFILE_TO=$work/perf.data run_driver profiled "$wsse_lines" >/dev/null
  stop_sim
  [ -z "${KEEP_PROFILE:-}" ] || cp "$work/perf.data" "$KEEP_PROFILE"
  echo "WS-Security run, share of the driver's CPU samples in stacks through each part:"
  perf script -i "$work/perf.data" 2>/dev/null | python3 -c '
import sys
stacks = sys.stdin.read().split("\n\n")
parts = [("setting up TLS (files, store, context)", "driver::ClaimPipeline::setupTls"),
         ("setting up WS-Security", "driver::ClaimPipeline::configureWsSecurity"),
         ("the call (connect, send, receive)", "CPexaClient::post"),
         ("  TLS handshake", "soap_connect_command"),
         ("  answer: decryption and verification", "soap_recv___korvid"),
         ("parsing keys and certificates", "PEM_read_bio"),
         ("decoding certificates (d2i)", "ASN1_item_d2i"),
         ("RSA private key operations", "BN_mod_exp_mont_consttime"),
         ("publishing the record", "driver::ClaimPipeline::closeFiles")]
total = sum(1 for st in stacks if st.strip())
for name, frame in parts:
    n = sum(1 for st in stacks if frame in st)
    print("  %5.1f%%  %s" % (100.0 * n / max(total, 1), name))
'
fi
