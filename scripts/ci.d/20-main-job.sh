#!/usr/bin/env bash
# The README's main job.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
build/release/bin/pstfdump examples/quarterly-review.pstf >/dev/null
