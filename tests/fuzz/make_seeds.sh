#!/bin/sh
# Writes the seeds of a fuzz target into DIR, made from the test fixtures and the CDAnet samples.
#
#   make_seeds.sh DIR [TARGET [BIN_DIR]]
#
# TARGET: cdanet_payload (the default), cdanet_answer, config, revocation_list, certificate or
# insurer_answer. For insurer_answer, BIN_DIR holds insurer-sim: the keys of the WS-Security mode
# are made into DIR.keys (give that directory to the target as TAVRIN_FUZZ_KEYS) and the simulator
# signs answers with them. Every seed but the configuration's begins with an option byte.
set -eu
dir=${1:?usage: make_seeds.sh DIR [TARGET [BIN_DIR]]}
target=${2:-cdanet_payload}
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../cdanet/samples
fixtures=$here/../fixtures
mkdir -p "$dir"

# Every file of a list behind each option byte given.
behind() {  # prefix options files...
  prefix=$1 options=$2
  shift 2
  for f in "$@"; do
    for option in $options; do
      { printf "\\$option"; cat "$f"; } > "$dir/$prefix$(basename "$f")-$option"
    done
  done
}

case $target in
  cdanet_payload) behind "" "000 001 002 013 027 101 154 255" "$samples"/v*.txt ;;
  cdanet_answer) behind "" "000 001 002 004 006 010" "$samples"/v*.txt ;;
  config)
    cp "$here/../../examples/tavrin.ini" "$dir/example.ini"
    cp "$here/../../packaging/tavrin.ini" "$dir/package.ini"
    printf '[Main]\nRootDir=$(HOME)/x\nMaxRetries=2\n[global]\nWS-Security=1\n[Destination A]\nInheritSection=Base\n[Base]\nReadWriteTimeout=5\nendPoint=http://127.0.0.1/\n' > "$dir/inherit.ini"
    ;;
  revocation_list | certificate)
    pki=$(mktemp -d)
    trap 'rm -rf "$pki"' EXIT
    bash "$fixtures/make-pki.sh" "$pki" http://127.0.0.1:9 123456789 5957 >/dev/null 2>&1
    if [ "$target" = revocation_list ]; then
      behind crl- "000 001 002 003" "$pki"/crl/*.crl
    else
      behind p12- "001" "$pki"/p12/*.p12
      behind pem- "000" "$pki"/root.pem "$pki"/ca.pem "$pki"/trust.pem "$pki"/server-ok.pem
      openssl x509 -in "$pki/ca.pem" -outform DER -out "$pki/ca.der"
      behind der- "000" "$pki"/ca.der
    fi
    ;;
  insurer_answer)
    bin=${3:?insurer_answer needs BIN_DIR (where insurer-sim is)}
    bash "$fixtures/make-wsse-keys.sh" "$dir.keys" >/dev/null
    python3 "$here/make_answer_seeds.py" "$dir" "$samples" "$bin/insurer-sim" "$dir.keys"
    ;;
  *) echo "make_seeds.sh: no target $target" >&2; exit 2 ;;
esac
