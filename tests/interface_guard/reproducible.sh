#!/usr/bin/env bash
# Two builds of the filter with the same SOURCE_DATE_EPOCH, from sources and build directories at
# different absolute paths, must give byte-identical libraries, whose build date and time (VwGetInfo
# items 8 and 9) are those of the epoch in UTC.
#
#   reproducible.sh SOURCE_DIR LOAD_PROBE BUILD_TYPE C_COMPILER CXX_COMPILER GENERATOR [MAKE_PROGRAM]
set -euo pipefail
[ $# -ge 6 ] || { sed -n '2,6p' "$0" >&2; exit 2; }
src=$1 probe=$2 type=$3 cc=$4 cxx=$5 generator=$6 make=${7:-}

# 2018-08-05 09:07:03 UTC: a single-digit day, so the date shows its space padding.
epoch=1533460023
work=$(mktemp -d "${TMPDIR:-/tmp}/pstf-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The second build starts from a copy of the sources elsewhere, as a clone in another folder would.
copy=$work/elsewhere/deeper/sources
mkdir -p "$copy"
tar -C "$src" --exclude=./build --exclude=./out --exclude=./.git -cf - . | tar -C "$copy" -xf -

build() {
  local args=(-S "$1" -B "$2" -G "$generator" -DCMAKE_BUILD_TYPE="$type"
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
    -DPSTF_BUILD_TESTS=OFF -DPSTF_BUILD_FUZZ=OFF -DPSTF_BUILD_BENCH=OFF)
  [ -n "$make" ] && args+=(-DCMAKE_MAKE_PROGRAM="$make")
  mkdir -p "$(dirname "$2")"
  SOURCE_DATE_EPOCH=$epoch cmake "${args[@]}" >"$2.log" 2>&1 &&
    SOURCE_DATE_EPOCH=$epoch cmake --build "$2" --target tq_pstf >>"$2.log" 2>&1 ||
    { echo "FAIL  build in $2"; cat "$2.log"; exit 1; }
}
first=$work/one/build
second=$work/elsewhere/b
build "$src" "$first"
build "$copy" "$second"
a=$first/lib/libtq_pstf.so
b=$second/lib/libtq_pstf.so

status=0
if cmp -s "$a" "$b"; then
  echo "ok    byte-identical from two directories: $(stat -c %s "$a") bytes, sha256 $(sha256sum <"$a" | cut -c1-16)"
else
  status=1
  echo "FAIL  the two builds differ ($(stat -c %s "$a") and $(stat -c %s "$b") bytes; $(cmp -l "$a" "$b" | wc -l) bytes differ)"
fi
for dir in "$src" "$copy" "$first" "$second" "$work"; do
  if grep -qaF "$dir" "$a" "$b"; then
    status=1
    echo "FAIL  a build path is in the library: $dir"
  fi
done

out=$("$probe" "$a")
want_date=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y')
want_time=$(LC_ALL=C date -u -d "@$epoch" '+%H:%M:%S')
for want in "date=$want_date" "time=$want_time"; do
  if grep -qxF "$want" <<<"$out"; then
    echo "ok    VwGetInfo gives $want"
  else
    status=1
    echo "FAIL  wanted $want, the library gives: $(grep -E '^(date|time)=' <<<"$out" | tr '\n' ' ')"
  fi
done
exit $status
