#!/usr/bin/env bash
# Makes the Debian packages of a build tree, as `cpack -G DEB` there would, into a scratch
# directory of its own, and lists them.
#
#   build_packages.sh CPACK BUILD_DIR OUT_DIR
set -euo pipefail
[ $# -eq 3 ] || { sed -n '5p' "$0" >&2; exit 2; }
cpack=$1 build=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL  cpack"
  exit 1
fi
rm -rf "$out/_CPack_Packages"
shopt -s nullglob
debs=("$out"/*.deb)
[ ${#debs[@]} -gt 0 ] || { cat "$out/cpack.log"; echo "FAIL  cpack made no package"; exit 1; }
for deb in "${debs[@]}"; do echo "made  $(basename "$deb")"; done
