#!/usr/bin/env bash
# Instructions per input byte under callgrind, for the filter and the floor (and expat), counted
# only inside PstfPerfMeasured: one run over one corpus, without setup. Repeatable on a busy
# machine, unlike times. For the filter also what a tag costs: the instructions spent in the tag
# reader (HandleTag and all it calls, the host's routines for the tag's output included) divided by
# the tags in the corpus, which pstf_perf counts. (Callgrind's own count of the calls into
# HandleTag comes out at twice the times its first instruction runs, so it is not used.)
#
#   bench/instructions.sh [BUILD_DIR] [MB]     (default: build/bench, 4 MB corpora)
# Corpora and buffers: PSTF_CORPORA (default "mail ascii tags"), PSTF_BUFFERS_KB (default "2 64").
set -euo pipefail
build=${1:-build/bench}
mb=${2:-4}
tool=$build/bin/pstf_perf
[ -x "$tool" ] || { echo "no $tool: build the bench preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # subject corpus kb -> "instructions bytes instr/tag"
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --collect-atstart=no \
    --toggle-collect=PstfPerfMeasured --compress-strings=no \
    "$tool" run "$1" "$2" "$3" "$mb" >"$tmp/stdout" 2>"$tmp/log"
  local ir bytes tags
  ir=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\).*/\1/p' "$tmp/log")
  bytes=$(sed -n 's/.* bytes=\([0-9]*\) .*/\1/p' "$tmp/stdout")
  tags=$(sed -n 's/.* tags=\([0-9]*\) .*/\1/p' "$tmp/stdout")
  echo "$ir $bytes $(tag_cost "$tmp/out" "$tags")"
}

tag_cost() {  # callgrind output, tags -> instructions in HandleTag from the read loop per tag, or -
  python3 - "$1" "$2" <<'PY'
import sys
fn = cfn = None
calls = cost = 0
tags = int(sys.argv[2])
lines = open(sys.argv[1]).read().splitlines()
for i, line in enumerate(lines):
    if line.startswith("fn="):
        fn = line[3:]
    elif line.startswith("cfn="):
        cfn = line[4:]
    elif line.startswith("calls=") and fn == "VwStreamRead" and cfn.startswith("pstf::HandleTag("):
        calls += int(line[6:].split()[0])
        cost += int(lines[i + 1].split()[-1])  # the call's inclusive cost
print("%.1f" % (cost / tags) if calls and tags else "-")
PY
}

printf '%-6s %-7s %6s %14s %10s %10s %10s\n' corpus subject buffer instructions bytes "instr/byte" \
  "instr/tag"
for corpus in ${PSTF_CORPORA:-mail ascii tags}; do
  for kb in ${PSTF_BUFFERS_KB:-2 64}; do
    for subject in filter floor; do
      read -r ir bytes tag < <(count "$subject" "$corpus" "$kb")
      printf '%-6s %-7s %5sk %14s %10s %10.2f %10s\n' "$corpus" "$subject" "$kb" "$ir" "$bytes" \
        "$(awk -v i="$ir" -v b="$bytes" 'BEGIN { print i / b }')" "$tag"
    done
  done
  read -r ir bytes tag < <(count expat "$corpus" 0)
  printf '%-6s %-7s %6s %14s %10s %10.2f %10s\n' "$corpus" expat - "$ir" "$bytes" \
    "$(awk -v i="$ir" -v b="$bytes" 'BEGIN { print i / b }')" "$tag"
done
