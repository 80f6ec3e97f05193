#!/usr/bin/env bash
# The read benchmark's ratios at several code placements of the filter, and a check that they
# agree. The filter is built once per padding (bench/code_padding.h puts that many bytes in front
# of each of its files' code), and a copy of the first build under another path is added as a
# control: the same bytes loaded elsewhere, so what it differs by is the bench's own noise.
#
# One process cannot resolve 3% on a shared machine: the same build moves by up to 9% between
# processes, and a copy of it by up to 6.6% from it within one (docs/performance.md). So the
# builds are timed by bench/compare.sh, over PSTF_BENCH_PROCESSES processes (default 12), and a
# build's figure is its median over them. For each corpus it prints the builds' filter/floor and
# their ratio to the first padding, the spread of those ratios over the paddings with its 90%
# interval (bootstrap over the processes), and the control's. Verdict per corpus: `ok` when the
# interval lies below PSTF_MAX_SPREAD per cent (default 3), `FAIL` when it lies above,
# `unresolved` when it straddles the limit: this run cannot tell, and more processes may. Exits
# 1 on a FAIL, 3 when something is unresolved and nothing failed, 0 otherwise.
#
#   bench/placements.sh [SOURCE_DIR] [BUILD_PREFIX]     (default: . and build/placement)
# Paddings in bytes: PSTF_PADDINGS (default "0 8 24 40 56"). CPU to pin to: PSTF_BENCH_CPU
# (default 14; never one that builds run on). Repetitions in each process: PSTF_BENCH_REPS
# (default 3). Corpora: PSTF_CORPORA (default "mail ascii"). PSTF_PLACEMENTS_KEEP=DIR keeps each
# process's JSON there. Timing needs a quiet core; the check is run by hand, not in CI.
set -euo pipefail
src=$(cd "${1:-.}" && pwd)
prefix_arg=${2:-build/placement}
mkdir -p "$(dirname "$prefix_arg")"
prefix=$(cd "$(dirname "$prefix_arg")" && pwd)/$(basename "$prefix_arg")
paddings=${PSTF_PADDINGS:-0 8 24 40 56}
corpora=${PSTF_CORPORA:-mail ascii}
max=${PSTF_MAX_SPREAD:-3}
jobs=${PSTF_BUILD_JOBS:-8}
processes=${PSTF_BENCH_PROCESSES:-12}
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
names=()
filters=()
for pad in $paddings; do
  build "$prefix-pad$pad" tq_pstf \
    "-DCMAKE_CXX_FLAGS=-include $src/bench/code_padding.h -DPSTF_CODE_PADDING=$pad"
  names+=("pad$pad")
  filters+=("$prefix-pad$pad/lib/libtq_pstf.so")
done
# The control: the first build's library (and the host libraries it finds beside it) copied.
first=${paddings%% *}
mkdir -p "$tmp/control"
cp "$prefix-pad$first/lib/"*.so "$tmp/control/"
names+=("control")
filters+=("$tmp/control/libtq_pstf.so")

args=()
for i in "${!names[@]}"; do args+=("${names[$i]}=${filters[$i]}"); done
PSTF_BENCH_BIN=$prefix-bench/bin/pstf_read_bench PSTF_BENCH_PROCESSES=$processes \
  PSTF_CORPORA=$corpora PSTF_MAX_SPREAD=$max PSTF_COMPARE_OUT=${PSTF_PLACEMENTS_KEEP:-} \
  bash "$src/bench/compare.sh" "${args[@]}"
