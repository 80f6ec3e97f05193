#!/usr/bin/env bash
# The read benchmark's ratios at several code placements of the filter, and a check that they
# agree. The filter is built once per padding (bench/code_padding.h puts that many bytes in front
# of each of its files' code) and the one benchmark binary times every build in turn within each
# iteration, beside the same floor, so that the builds meet the same load. Prints filter/floor
# per build, their median and their spread, and fails when a corpus's spread exceeds
# PSTF_MAX_SPREAD per cent (default 3): then the build's speed hangs on where its loops land.
#
#   bench/placements.sh [SOURCE_DIR] [BUILD_PREFIX]     (default: . and build/placement)
# Paddings in bytes: PSTF_PADDINGS (default "0 8 24 40 56"). CPU to pin to: PSTF_BENCH_CPU
# (default 14; never one that builds run on). Repetitions: PSTF_BENCH_REPS (default 5). Corpora:
# PSTF_CORPORA (default "mail ascii"). Timing needs a quiet core; the check is run by hand, not in
# CI (docs/performance.md).
set -euo pipefail
src=$(cd "${1:-.}" && pwd)
prefix_arg=${2:-build/placement}
mkdir -p "$(dirname "$prefix_arg")"
prefix=$(cd "$(dirname "$prefix_arg")" && pwd)/$(basename "$prefix_arg")
paddings=${PSTF_PADDINGS:-0 8 24 40 56}
corpora=${PSTF_CORPORA:-mail ascii}
max=${PSTF_MAX_SPREAD:-3}
jobs=${PSTF_BUILD_JOBS:-8}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

build() {  # dir target [cmake args...]
  local dir=$1 target=$2
  shift 2
  (cd "$src" && cmake --preset bench -B "$dir" -DPSTF_BUILD_TESTS=OFF -DPSTF_BUILD_PYTHON=OFF \
    "$@" >"$tmp/configure.log") || { cat "$tmp/configure.log" >&2; exit 1; }
  cmake --build "$dir" -j"$jobs" --target "$target" >"$tmp/build.log" ||
    { tail -30 "$tmp/build.log" >&2; exit 1; }
}

build "$prefix-bench" pstf_read_bench
filters=()
for pad in $paddings; do
  build "$prefix-pad$pad" tq_pstf \
    "-DCMAKE_CXX_FLAGS=-include $src/bench/code_padding.h -DPSTF_CODE_PADDING=$pad"
  filters+=("$prefix-pad$pad/lib/libtq_pstf.so")
done

pattern=$(echo "$corpora" | tr ' ' '|')
PSTF_BENCH_FILTERS=$(IFS=:; echo "${filters[*]}") taskset -c "${PSTF_BENCH_CPU:-14}" \
  "$prefix-bench/bin/pstf_read_bench" --benchmark_filter="^BM_ratio/($pattern)/" \
  --benchmark_repetitions="${PSTF_BENCH_REPS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$tmp/run.json" 2>"$tmp/run.log" || { cat "$tmp/run.log" >&2; exit 1; }

python3 - "$tmp/run.json" "$max" $paddings <<'PY'
import json, statistics, sys
run, limit, pads = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
names = ["filter"] + ["filter%d" % (i + 1) for i in range(1, len(pads))]
print("%-6s %-22s %s %8s %8s" % ("corpus", "figure", " ".join("%8s" % ("pad" + p) for p in pads),
                                  "median", "spread"))
failed = False
for b in json.load(open(run))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    corpus = b["run_name"].split("/")[1]
    for suffix in ("/floor", "_ns_per_byte"):
        v = [b[n + suffix] for n in names]
        spread = 100 * (max(v) - min(v)) / min(v)
        print("%-6s %-22s %s %8.3f %7.1f%%" % (corpus, "filter" + suffix, " ".join("%8.3f" % x for x in v),
                                             statistics.median(v), spread))
        if suffix == "/floor" and spread > limit:
            failed = True
    print("%-6s %-22s %8.3f   (floor/calls_only %.3f)" % (corpus, "floor_ns_per_byte",
                                                       b["floor_ns_per_byte"], b["floor/calls_only"]))
if failed:
    print("FAIL: filter/floor spreads by more than %g%% over the paddings" % limit)
    sys.exit(1)
PY
