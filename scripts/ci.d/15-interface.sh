#!/usr/bin/env bash
# The guards on the filter's binary interface, in the release build that the baseline describes (gcc,
# optimised, warnings as errors): exports, needed libraries and search path, hardening, the ABI
# against abi/, reproducibility, installation, and the filter's sources seeing only their own. The
# dev and sanitizer runs hold most of them too, but the ABI check exists only here.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release
# A configuration that loses the ABI check must fail here rather than pass without it.
listed=$(ctest --preset release -N -R '^interface_guard\.abi$')
if ! grep -q ': interface_guard\.abi$' <<<"$listed"; then
  echo "FAIL  the release build defines no interface_guard.abi test"
  exit 1
fi
# The release build's tests are these guards alone.
ctest --preset release
