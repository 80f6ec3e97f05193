#!/usr/bin/env bash
# The whole suite of the dev build under valgrind memcheck: every test binary, and every fuzz
# target's replay over its corpus and regressions. Any memory error or leak fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/dev
[ -x "$build/bin/test_smoke" ] || { cmake --preset dev >/dev/null && cmake --build --preset dev; }

# The heap tests put a malloc of their own in front of the C library's, to make one allocation
# fail; nouserintercepts leaves that one alone and checks the C library's beneath it.
supp=tests/robustness/valgrind.supp
vg=(valgrind --quiet --error-exitcode=99 "--suppressions=$supp" --soname-synonyms=somalloc=nouserintercepts
    --leak-check=full --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite,indirect,possible --track-fds=no)
logs=$build/valgrind
rm -rf "$logs" && mkdir -p "$logs"

run() {  # name command...
  local name=$1; shift
  if timeout 900 "${vg[@]}" --log-file="$logs/$name.vg" "$@" >"$logs/$name.out" 2>&1; then
    echo "valgrind ok: $name"
  else
    echo "valgrind FAILED: $name"; cat "$logs/$name.vg"; tail -n 40 "$logs/$name.out"; return 1
  fi
}

# Two at a time; each job's command stays an array from here to valgrind, so no word is split again.
status=0
running=0
start() {  # name command...
  if [ "$running" -ge 2 ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run "$@" &
  running=$((running + 1))
}
for t in "$build"/bin/test_*; do
  start "$(basename "$t")" "$t"
done
for f in "$build"/bin/fuzz_*; do
  n=$(basename "$f"); n=${n#fuzz_}
  start "$(basename "$f")" "$f" "fuzz/corpus/$n" "fuzz/regressions/$n"
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
