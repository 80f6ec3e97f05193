#!/usr/bin/env bash
# The filter's binary interface as abidw sees it, against the baseline kept in abi/.
#
#   abi.sh dump  LIBRARY HEADERS_DIR OUTPUT     write the interface of LIBRARY to OUTPUT
#   abi.sh check LIBRARY HEADERS_DIR BASELINE   fail on any difference from BASELINE
#
# Only what a host can reach counts: the exported functions and data objects and the types they use,
# restricted to the types of the public headers. Paths, source locations and parameter names are
# left out, so the same interface gives the same file from any checkout and any build directory.
# The library must carry debug info, which every build of the filter does.
set -euo pipefail
[ $# -eq 4 ] || { sed -n '2,10p' "$0" >&2; exit 2; }
mode=$1 lib=$2 headers=$3 file=$4
for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || { echo "FAIL  $tool not found (scripts/deps.sh installs abigail-tools)"; exit 1; }
done
dump() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-parameter-names \
    --headers-dir "$headers" --drop-private-types --exported-interfaces-only \
    --out-file "$2" "$1"
}
case $mode in
  dump) dump "$lib" "$file" ;;
  check)
    [ -f "$file" ] || { echo "FAIL  no baseline $file (scripts/update-abi-baseline.sh makes it)"; exit 1; }
    current=$(mktemp "${TMPDIR:-/tmp}/pstf-abi.XXXXXX")
    trap 'rm -f "$current"' EXIT
    dump "$lib" "$current"
    if abidiff "$file" "$current"; then
      echo "ok    the interface of $(basename "$lib") matches $(basename "$file")"
    else
      rc=$?
      echo "FAIL  the binary interface changed (abidiff status $rc; 4: a change, 8 and up: incompatible)."
      echo "      If the change is intended, run scripts/update-abi-baseline.sh and commit abi/."
      exit 1
    fi
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
