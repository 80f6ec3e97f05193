#!/usr/bin/env bash
# Fuzzing under AddressSanitizer and UndefinedBehaviorSanitizer: build the libFuzzer targets, replay
# each target's corpus and regressions, then fuzz each target for a bounded time on top of them.
# Any crash fails the step. The input that crashed is left in build/fuzz/artifacts/<target>/; keep it
# under fuzz/regressions/<target>/ with the fix, so CTest replays it from then on.
set -euo pipefail
seconds=${PSTF_FUZZ_SECONDS:-60}
targets=(document invariance reader)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset fuzz -L fuzz

status=0
for t in "${targets[@]}"; do
  # New inputs go to a scratch corpus in the build tree; the committed corpus is only read.
  work=build/fuzz/corpus-work/$t
  artifacts=build/fuzz/artifacts/$t
  log=build/fuzz/fuzz-$t.log
  mkdir -p "$work" "$artifacts"
  if build/fuzz/bin/fuzz_$t -max_total_time="$seconds" -timeout=20 -dict=fuzz/pstf.dict \
      -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$work" "fuzz/corpus/$t" "fuzz/regressions/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$t: ${runs:-?} executions in ${seconds}s, no crash"
  else
    echo "fuzz_$t: CRASH (input kept in $artifacts/)"
    tail -n 80 "$log"
    status=1
  fi
done
exit $status
