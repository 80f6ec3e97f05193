#!/usr/bin/env bash
# Fuzzing under AddressSanitizer and UndefinedBehaviorSanitizer: build the libFuzzer targets, replay
# each target's corpus and regressions, then fuzz every target for PSTF_FUZZ_SECONDS on top of them,
# all of fuzz/targets.txt at once (one process each), so the step takes that long whatever the
# number of cores.
# Any crash fails the step. The input that crashed is left in build/fuzz/artifacts/<target>/; keep it
# under fuzz/regressions/<target>/ with the fix, so CTest replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Ten minutes: the rest of .ci/run takes about ten more on two cores, well inside the hour.
seconds=${PSTF_FUZZ_SECONDS:-600}
mapfile -t targets <fuzz/targets.txt

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

ctest --preset fuzz -L fuzz

# The timed runs below start the targets themselves, with the sanitizer settings the fuzz test
# preset gives the replays above: the preset is where they are written.
while IFS= read -r setting; do
  export "$setting"
done < <(python3 - <<'PY'
import json
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["testPresets"]}
env, names = {}, ["fuzz"]
while names:  # the preset's own settings win over those it inherits
    preset = presets[names.pop(0)]
    for key, value in preset.get("environment", {}).items():
        env.setdefault(key, value)
    inherits = preset.get("inherits", [])
    names += [inherits] if isinstance(inherits, str) else inherits
for key, value in env.items():
    print("%s=%s" % (key, value))
PY
)

pids=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch corpus in the build tree; the committed corpus is only read.
  work=build/fuzz/corpus-work/$t
  artifacts=build/fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  build/fuzz/bin/fuzz_$t -max_total_time="$seconds" -timeout=20 -dict=fuzz/pstf.dict \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work" "fuzz/corpus/$t" "fuzz/regressions/$t" >"build/fuzz/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

status=0
total=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log=build/fuzz/fuzz-$t.log
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    total=$((total + ${runs:-0}))
    echo "fuzz_$t: ${runs:-?} executions in ${seconds}s, no crash"
  else
    echo "fuzz_$t: CRASH (input kept in build/fuzz/artifacts/$t/)"
    tail -n 80 "$log"
    status=1
  fi
done
echo "fuzzing: $total executions in all"
exit $status
