#!/usr/bin/env bash
# Debian's own checker on every package: no error and no warning that the package does not
# override with its reason. Information-level notes are shown, not counted.
#
#   lintian.sh PACKAGE_DIR
set -euo pipefail
[ $# -eq 1 ] || { sed -n '5p' "$0" >&2; exit 2; }
shopt -s nullglob
debs=("$1"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "FAIL  no package in $1"; exit 1; }
out=$(lintian --fail-on error,warning --display-info "${debs[@]}" 2>&1) && status=0 || status=$?
grep -v 'running with root privileges' <<<"$out" || true
[ "$status" -eq 0 ] && echo "ok    lintian: no error or warning in ${#debs[@]} packages" || echo "FAIL  lintian"
exit "$status"
