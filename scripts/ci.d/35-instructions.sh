#!/usr/bin/env bash
# The filter's instructions per byte in the release build, against the bounds committed in
# bench/instruction_bounds.txt: callgrind's counts repeat exactly, so this catches the read loop's
# code growing (a compiler that stops taking the steering in src/markup/read_loop.cpp) where no
# timing could.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target pstf_perf >/dev/null
bash bench/check_instructions.sh build/release
