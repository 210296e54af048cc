#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers) and runs each target, one
# after another:
#   1. every committed regression input (tests/fuzz/regressions/TARGET/, inputs that once crashed);
#   2. for SECONDS (default 300) from its seeds, on a corpus kept outside the repository so that it
#      grows from run to run (the regressions join it);
#   3. for EMPTY_SECONDS (default SECONDS; 0 skips it) from an empty corpus, which finds what the
#      seeds' shapes steer away from (a cut header, a lone declaration).
# A crash, leak or sanitizer report fails the target; its input is kept in CORPUS_ROOT/artifacts and
# the other targets still run; the script ends with status 1 when any target failed. Each phase
# appends "date target seconds phase" to CORPUS_ROOT/ledger.tsv, the record of how long each target
# has been fuzzed in all. The final statistics of each phase (runs, coverage) are in its log,
# CORPUS_ROOT/logs/TARGET-PHASE.log.
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]
#
# CORPUS_ROOT (default ~/.cache/tavrin-fuzz), FUZZ_BUILD_DIR (default build-fuzz) and EMPTY_SECONDS
# may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
empty_seconds=${EMPTY_SECONDS:-$seconds}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cdanet_payload cdanet_answer insurer_answer revocation_list certificate config)
root=${CORPUS_ROOT:-$HOME/.cache/tavrin-fuzz}
build=${FUZZ_BUILD_DIR:-build-fuzz}
regressions=tests/fuzz/regressions
mkdir -p "$root/artifacts" "$root/logs"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_FUZZ=ON \
  -DTAVRIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target insurer-sim "${targets[@]/%/_fuzz}"

failed=()
# run TARGET PHASE [libFuzzer arguments...]: one run, its log kept and its summary printed.
run() {
  local target=$1 phase=$2 started=$SECONDS status=0
  shift 2
  local log=$root/logs/$target-$phase.log
  TAVRIN_FUZZ_KEYS=$root/$target.keys "$build/bin/${target}_fuzz" "$@" >"$log" 2>&1 || status=$?
  printf '%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$target" "$((SECONDS - started))" "$phase" >> "$root/ledger.tsv"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-16s %-11s %5s s %12s runs  status %s\n' "$target" "$phase" "$((SECONDS - started))" "${runs:-?}" "$status"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz.sh: $target ($phase) failed (status $status); the input is in $root/artifacts, the log in $log" >&2
    failed+=("$target/$phase")
    return 1
  fi
}

for target in "${targets[@]}"; do
  corpus=$root/$target
  if [ ! -d "$corpus" ]; then
    sh tests/fuzz/make_seeds.sh "$corpus" "$target" "$build/bin"
  fi
  options=(-print_final_stats=1 -artifact_prefix="$root/artifacts/$target-")
  dict=tests/fuzz/$target.dict
  [ -f "$dict" ] && options+=(-dict="$dict")
  # The seeds' sizes: a CDAnet message is at most a few KiB, a signed and encrypted answer or a
  # PKCS#12 file some more.
  case $target in
    cdanet_payload | cdanet_answer) seeded=(-len_control=0 -max_len=4096) ;;
    insurer_answer) seeded=(-max_len=65536) ;;
    *) seeded=(-max_len=16384) ;;
  esac
  # From nothing, inputs of any length up to a little above the largest seed (a few KiB; the signed
  # answers about 5 KiB) from the start, instead of lengths that grow from a few bytes.
  empty=(-len_control=0 -max_len=4096)
  [ "$target" = insurer_answer ] && empty=(-len_control=0 -max_len=8192)
  printf '\n=== %s: regressions, %s s from the seeds, %s s from nothing\n' "$target" "$seconds" "$empty_seconds"
  inputs=()
  if [ -d "$regressions/$target" ]; then
    while IFS= read -r -d '' file; do inputs+=("$file"); done < <(find "$regressions/$target" -type f -print0 | sort -z)
  fi
  if [ ${#inputs[@]} -gt 0 ]; then
    run "$target" regressions "${options[@]}" "${seeded[@]}" "${inputs[@]}" || continue
  fi
  if [ "$seconds" -gt 0 ]; then
    run "$target" seeds "${options[@]}" "${seeded[@]}" -max_total_time="$seconds" "$corpus" || continue
  fi
  if [ "$empty_seconds" -gt 0 ]; then
    # A fresh corpus each time: the run starts from nothing, not from what the last one found.
    rm -rf "$corpus.empty"
    mkdir -p "$corpus.empty"
    run "$target" empty "${options[@]}" "${empty[@]}" -max_total_time="$empty_seconds" "$corpus.empty" || continue
  fi
done
awk -F'\t' '{ total[$2] += $3 } END { for (t in total) printf "%-16s %8.2f h in all\n", t, total[t] / 3600 }' \
  "$root/ledger.tsv"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}; keep each input under $regressions/TARGET/ once it is fixed" >&2
  exit 1
fi
