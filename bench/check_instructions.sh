#!/usr/bin/env bash
# Fails when the filter takes more instructions per byte than bench/instruction_bounds.txt allows.
# Callgrind counts the filter's read of each corpus and the floor's, both with the tally routines;
# the two must leave the same tally (the same calls), so that a count is of a whole read.
#
#   bench/check_instructions.sh [BUILD_DIR]     (default: build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
tool=$build/bin/pstf_perf
[ -x "$tool" ] || { echo "no $tool: build the benchmarks first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # subject corpus -> "instructions bytes tally"
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --collect-atstart=no \
    --toggle-collect=PstfPerfMeasured "$tool" run "$1" "$2" 2 4 >"$tmp/stdout" 2>"$tmp/log" ||
    { cat "$tmp/log" >&2; return 1; }
  echo "$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\).*/\1/p' "$tmp/log")" \
    "$(sed -n 's/.* bytes=\([0-9]*\) .*/\1/p' "$tmp/stdout")" \
    "$(sed -n 's/.* tally=\([0-9a-f]*\).*/\1/p' "$tmp/stdout")"
}

status=0
while read -r corpus bound _; do
  case $corpus in '' | '#'*) continue ;; esac
  read -r ir bytes tally < <(count filter "$corpus")
  read -r _ _ floorTally < <(count floor "$corpus")
  perByte=$(awk -v i="$ir" -v b="$bytes" 'BEGIN { printf "%.3f", i / b }')
  if [ "$tally" != "$floorTally" ]; then
    echo "FAIL  $corpus: the filter's tally $tally is not the floor's $floorTally"
    status=1
  elif awk -v n="$perByte" -v b="$bound" 'BEGIN { exit !(n > b) }'; then
    echo "FAIL  $corpus: $perByte instructions per byte, above the bound $bound"
    status=1
  else
    echo "ok    $corpus: $perByte instructions per byte (bound $bound)"
  fi
done <bench/instruction_bounds.txt
exit $status
