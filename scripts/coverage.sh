#!/usr/bin/env bash
# A map of the filter's code that nothing reaches: builds the coverage preset (gcc with gcov), runs
# the whole suite (the fuzz targets' replays of their corpus and regressions included) and lists,
# file by file, the lines and branches of src/ that no test and no fuzz input took.
#
#   scripts/coverage.sh [DIR...]   DIRs: more fuzz inputs to replay, each named <target>:<dir>
#                                  (e.g. document:build/fuzz/corpus-work/document)
#
# The scratch corpora that scripts/ci.d/30-fuzz.sh leaves in build/fuzz/corpus-work/ are replayed
# too when they are there. The map is for reading, not a figure to reach: each path it shows is
# either worth a test or worth a line saying why it cannot be reached.
# Output: build/coverage/coverage-lines.txt, coverage-branches.txt and coverage.html (per line).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/coverage

cmake --preset coverage >/dev/null
cmake --build --preset coverage
find "$build" -name '*.gcda' -delete

# A test that fails still leaves its counts; the map is wanted either way, so failures are only
# reported here.
if ! ctest --preset coverage >"$build/ctest.log" 2>&1; then
  echo "note: some tests failed under the coverage build (see $build/ctest.log):"
  grep -E '^\s+[0-9]+ - ' "$build/ctest.log" || true
fi

extra=("$@")
mapfile -t targets <fuzz/targets.txt
for t in "${targets[@]}"; do
  [ -d "build/fuzz/corpus-work/$t" ] && extra+=("$t:build/fuzz/corpus-work/$t")
done
for pair in "${extra[@]}"; do
  t=${pair%%:*}
  dir=${pair#*:}
  echo "replaying $dir with fuzz_$t"
  "$build/bin/fuzz_$t" "$dir" >/dev/null
done

common=(-r . --object-directory "$build" --filter 'src/' --exclude-unreachable-branches)
gcovr "${common[@]}" --txt "$build/coverage-lines.txt"
gcovr "${common[@]}" --branches --txt "$build/coverage-branches.txt"
gcovr "${common[@]}" --html-details "$build/coverage.html" >/dev/null

echo
echo "== lines of src/ that nothing reached (file, then the missing line numbers)"
cat "$build/coverage-lines.txt"
echo
echo "== branches of src/ that were never taken"
cat "$build/coverage-branches.txt"
