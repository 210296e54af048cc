#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers) and runs each for SECONDS
# (default 300), one after another, on corpora kept outside the repository so that they grow from run
# to run. A crash, leak or sanitizer report stops the run with status 1; its input is kept in
# CORPUS_ROOT/artifacts. Each run appends "date target seconds" to CORPUS_ROOT/ledger.tsv, the record
# of how long each target has been fuzzed in all.
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]
#
# CORPUS_ROOT (default ~/.cache/tavrin-fuzz) and FUZZ_BUILD_DIR (default build-fuzz) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cdanet_payload cdanet_answer insurer_answer revocation_list certificate config)
root=${CORPUS_ROOT:-$HOME/.cache/tavrin-fuzz}
build=${FUZZ_BUILD_DIR:-build-fuzz}
mkdir -p "$root/artifacts"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_FUZZ=ON \
  -DTAVRIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target insurer-sim "${targets[@]/%/_fuzz}"

for target in "${targets[@]}"; do
  corpus=$root/$target
  if [ ! -d "$corpus" ]; then
    sh tests/fuzz/make_seeds.sh "$corpus" "$target" "$build/bin"
  fi
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$root/artifacts/$target-")
  dict=tests/fuzz/$target.dict
  [ -f "$dict" ] && options+=(-dict="$dict")
  case $target in
    cdanet_payload | cdanet_answer) options+=(-len_control=0 -max_len=4096) ;;
    insurer_answer) options+=(-max_len=65536) ;;
    *) options+=(-max_len=16384) ;;
  esac
  printf '\n=== %s for %s s\n' "$target" "$seconds"
  started=$SECONDS
  status=0
  TAVRIN_FUZZ_KEYS=$corpus.keys "$build/bin/${target}_fuzz" "${options[@]}" "$corpus" || status=$?
  printf '%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$target" "$((SECONDS - started))" >> "$root/ledger.tsv"
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: $target failed (status $status); the input is in $root/artifacts" >&2
    exit 1
  fi
done
awk -F'\t' '{ total[$2] += $3 } END { for (t in total) printf "%-16s %8.2f h in all\n", t, total[t] / 3600 }' \
  "$root/ledger.tsv"
