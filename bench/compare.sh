#!/usr/bin/env bash
# Builds of the filter timed against each other: PSTF_BENCH_PROCESSES processes of the read
# benchmark, each timing every build in turn within each iteration beside the same floor, the
# builds loaded in another order in each process (the first loaded read slower). Prints, per
# corpus, each build's filter/floor and its ratio to the first build, the medians over the
# processes with a 90% interval (bench/compare.py). A difference that one process shows is not
# yet a difference: the same build moves by up to 9% between processes (docs/performance.md).
#
#   bench/compare.sh NAME=LIBRARY...      (each LIBRARY a libtq_pstf.so with its host libraries)
# Processes: PSTF_BENCH_PROCESSES (default 8); repetitions in each: PSTF_BENCH_REPS (default 3).
# Corpora: PSTF_CORPORA (default "mail ascii"), any BM_ratio names (with PSTF_BENCH_ELEMENTS=1
# the elements_KIND documents too). CPU: PSTF_BENCH_CPU (default 14). Benchmark binary:
# PSTF_BENCH_BIN (default build/bench/bin/pstf_read_bench). PSTF_COMPARE_OUT=DIR keeps each
# process's JSON there; PSTF_MAX_SPREAD=N judges the spread over all builds but the last
# (bench/placements.sh). Exit status: that of bench/compare.py.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: bench/compare.sh NAME=LIBRARY NAME=LIBRARY..." >&2; exit 2; }
names=() filters=()
for arg in "$@"; do
  names+=("${arg%%=*}")
  filters+=("$(cd "$(dirname "${arg#*=}")" && pwd)/$(basename "${arg#*=}")")
done
bin=${PSTF_BENCH_BIN:-build/bench/bin/pstf_read_bench}
processes=${PSTF_BENCH_PROCESSES:-8}
pattern=$(echo "${PSTF_CORPORA:-mail ascii}" | tr ' ' '|')
out=${PSTF_COMPARE_OUT:-}
if [ -z "$out" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
count=${#filters[@]}
for ((p = 0; p < processes; ++p)); do
  # Process p loads the builds from the (p mod count)th on.
  order=()
  for ((k = 0; k < count; ++k)); do order+=($(((p + k) % count))); done
  list=$(for i in "${order[@]}"; do printf '%s:' "${filters[$i]}"; done)
  PSTF_BENCH_FILTERS=${list%:} taskset -c "${PSTF_BENCH_CPU:-14}" "$bin" \
    --benchmark_filter="^BM_ratio/($pattern)/" \
    --benchmark_repetitions="${PSTF_BENCH_REPS:-3}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$out/run$p.json" 2>"$out/run$p.log" ||
    { cat "$out/run$p.log" >&2; exit 1; }
  echo "${order[*]}" >"$out/order$p"
  printf '.' >&2
done
echo >&2
python3 "$here/compare.py" "$out" "$processes" "${PSTF_MAX_SPREAD:-0}" "${names[@]}"
