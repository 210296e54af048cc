#!/bin/sh
# Writes fuzz seeds into DIR: every CDAnet sample behind a few option bytes (the first byte of an
# input selects direction, accepted versions and translation target; the rest is the message).
set -eu
dir=${1:?usage: make_seeds.sh DIR}
samples=$(dirname "$0")/../cdanet/samples
mkdir -p "$dir"
for f in "$samples"/v*.txt; do
  name=$(basename "$f" .txt)
  for option in 000 001 002 013 027 101 154 255; do
    { printf "\\$option"; cat "$f"; } > "$dir/$name-$option"
  done
done
