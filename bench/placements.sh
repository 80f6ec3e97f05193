#!/usr/bin/env bash
# The read benchmark's ratios at several code placements. Placement alone moves the read loop by
# several per cent, so the tree is built once per function alignment, each build's BM_ratio runs,
# and the median over the builds is the figure; a change smaller than the spread printed beside
# it is no change.
#
#   bench/placements.sh [SOURCE_DIR] [BUILD_PREFIX]     (default: . and build/placement)
# Alignments: PSTF_ALIGNMENTS (default "16 32 64 128"). CPU to pin to: PSTF_BENCH_CPU (default:
# not pinned). Repetitions per build: PSTF_BENCH_REPS (default 3).
set -euo pipefail
src=$(cd "${1:-.}" && pwd)
prefix=$(mkdir -p "$(dirname "${2:-build/placement}")" && cd "$(dirname "${2:-build/placement}")" \
  && pwd)/$(basename "${2:-build/placement}")
aligns=${PSTF_ALIGNMENTS:-16 32 64 128}
pin=()
[ -n "${PSTF_BENCH_CPU:-}" ] && pin=(taskset -c "$PSTF_BENCH_CPU")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for a in $aligns; do
  dir=$prefix-$a
  flags="-O3 -DNDEBUG -g -falign-functions=$a"
  (cd "$src" && cmake --preset bench -B "$dir" -DCMAKE_C_FLAGS_RELEASE="$flags" \
    -DCMAKE_CXX_FLAGS_RELEASE="$flags" >"$tmp/configure-$a.log") ||
    { cat "$tmp/configure-$a.log" >&2; exit 1; }
  cmake --build "$dir" -j"${PSTF_BUILD_JOBS:-8}" --target pstf_read_bench >"$tmp/build-$a.log" ||
    { tail -30 "$tmp/build-$a.log" >&2; exit 1; }
  "${pin[@]}" "$dir/bin/pstf_read_bench" --benchmark_filter='^BM_ratio/' \
    --benchmark_repetitions="${PSTF_BENCH_REPS:-3}" --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$tmp/run-$a.json" 2>"$tmp/run-$a.log" ||
    { cat "$tmp/run-$a.log" >&2; exit 1; }
done

python3 - "$tmp" $aligns <<'PY'
import json, statistics, sys
tmp, aligns = sys.argv[1], sys.argv[2:]
rows = {}
for a in aligns:
    for b in json.load(open(f"{tmp}/run-{a}.json"))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        corpus = b["run_name"].split("/")[1]
        for key in ("filter/floor", "filter_ns_per_byte", "floor_ns_per_byte"):
            rows.setdefault((corpus, key), {})[a] = b[key]
print("%-6s %-19s %s %8s %8s" % ("corpus", "figure", " ".join("%8s" % ("align" + a) for a in aligns),
                                  "median", "spread"))
for (corpus, key), by in sorted(rows.items()):
    v = [by[a] for a in aligns]
    print("%-6s %-19s %s %8.3f %7.1f%%" % (corpus, key, " ".join("%8.3f" % x for x in v),
                                           statistics.median(v), 100 * (max(v) - min(v)) / min(v)))
PY
