#!/usr/bin/env bash
# Runs the example host on one document and compares its output with the expected text; the host
# reads one paragraph per VwStreamRead, so it also reports as many reads as breaks.
#
#   run_minimal_host.sh HOST FILTER DOCUMENT EXPECTED
set -euo pipefail
[ $# -eq 4 ] || { sed -n '5p' "$0" >&2; exit 2; }
host=$1 filter=$2 doc=$3 expected=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/pstf-example.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$host" "$filter" "$doc" >"$work/out" 2>"$work/err" || { echo "FAIL  exit $?"; cat "$work/err"; exit 1; }
diff -u "$expected" "$work/out" || { echo "FAIL  output differs"; exit 1; }
read -r reads _ breaks _ <"$work/err"
[ "$reads" = "$breaks" ] && [ "$reads" -gt 1 ] || { echo "FAIL  $(cat "$work/err")"; exit 1; }
echo "ok  $reads reads"
