#!/usr/bin/env bash
# The filter's instructions per byte in the bench build (optimised as release, with the
# benchmarks), against the bounds committed in
# bench/instruction_bounds.txt: callgrind's counts repeat exactly, so this catches the read loop's
# code growing (a compiler that stops taking the steering in src/markup/read_loop.cpp) where no
# timing could.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target pstf_perf >/dev/null
bash bench/check_instructions.sh build/bench
