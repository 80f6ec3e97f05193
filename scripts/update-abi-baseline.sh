#!/usr/bin/env bash
# Regenerates abi/libtq_pstf.abi, the baseline of the filter's binary interface, from the release
# build (gcc). Run it when an interface change is intended, review `git diff abi/`, and commit it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target tq_pstf >/dev/null
mkdir -p abi
bash tests/interface_guard/abi.sh dump build/release/lib/libtq_pstf.so include abi/libtq_pstf.abi
git diff --stat -- abi/ 2>/dev/null || true
echo "wrote abi/libtq_pstf.abi"
