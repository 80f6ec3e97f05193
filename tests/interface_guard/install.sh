#!/usr/bin/env bash
# `cmake --install` puts the filter where it loads.
#
#   install.sh BUILD_DIR LIBDIR INCLUDEDIR BINDIR LOAD_PROBE STANDIN_DIR PSTFDUMP SAMPLE CHECK_RUNPATH
#
# 1. The `filter` component alone holds the library; its header is for host writers, in `dev`.
#    Loaded into a bare process, it fails, naming a host library it needs; loaded after the host's
#    own libraries, it works.
# 2. With the `standin` component beside it, the loader finds the stand-ins in the filter's own
#    directory ($ORIGIN), also when installed stripped.
# 3. The installed pstfdump (the `tools` component) reads a sample as the one in the build tree does.
# 4. Nothing installed searches the current directory or a directory of the build for libraries.
set -euo pipefail
[ $# -eq 9 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
build=$1 libdir=$2 includedir=$3 bindir=$4 probe=$5 standins=$6 pstfdump=$7 sample=$8
check_runpath=$9
work=$(mktemp -d "${TMPDIR:-/tmp}/pstf-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; status=1; }
put() { cmake --install "$build" --prefix "$1" "${@:2}" >/dev/null; }
# The one installed filter under a prefix, found as a host's setup script would look for it.
find_filter() {
  local found
  found=$(find "$1" -name 'libtq_pstf.so*' \( -type f -o -type l \) | sort)
  if [ "$(wc -l <<<"$found")" -ne 1 ] || [ -z "$found" ]; then
    # Runs in a command substitution: the message goes to stderr, and the exit ends the script.
    echo "FAIL  wanted one installed filter under $1, found: ${found:-none}" >&2
    exit 1
  fi
  echo "$found"
}

bare=$work/bare
put "$bare" --component filter
files=$(cd "$bare" && find . -type f | sort | tr '\n' ' ')
want="./$libdir/libtq_pstf.so "
[ "$files" = "$want" ] && ok "component filter installs: $files" || fail "component filter installs '$files', wanted '$want'"
lib=$(find_filter "$bare")
put "$work/dev" --component dev
files=$(cd "$work/dev" && find . -type f | sort | tr '\n' ' ')
want="./$includedir/tq_pstf.h ./$libdir/pkgconfig/tq_pstf.pc "
[ "$files" = "$want" ] && ok "component dev installs: $files" || fail "component dev installs '$files', wanted '$want'"
rpath=$(readelf -dW "$lib" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
[ "$rpath" = '$ORIGIN' ] && ok "installed search path is \$ORIGIN" || fail "installed search path is '$rpath'"

if out=$("$probe" "$lib" 2>&1); then
  fail "the filter loaded without the host's libraries: $out"
elif grep -qE 'libtq_(util|core)\.so: cannot open shared object file' <<<"$out"; then
  ok "without the host's libraries the loader says: ${out#load_probe: }"
else
  fail "unexpected loader message: $out"
fi
if out=$("$probe" --preload "$standins/libtq_core.so" --preload "$standins/libtq_util.so" "$lib" 2>&1) &&
  grep -qxF "loaded=$lib" <<<"$out"; then
  ok "after the host's own libraries are loaded, the filter loads"
else
  fail "the filter did not load after the host's libraries: $out"
fi

full=$work/full
for strip in "" --strip; do
  rm -rf "$full"
  put "$full" --component filter $strip
  put "$full" --component standin
  lib=$(find_filter "$full")
  if out=$("$probe" "$lib" 2>&1); then
    loaded=$(grep '^loaded=' <<<"$out" | sort | tr '\n' ' ')
    dir=$(dirname "$lib")
    want="loaded=$dir/libtq_core.so loaded=$dir/libtq_pstf.so loaded=$dir/libtq_util.so "
    [ "$loaded" = "$want" ] && ok "installed ${strip:-unstripped}: the filter finds the stand-ins beside it" ||
      fail "installed ${strip:-unstripped}: loaded '$loaded', wanted '$want'"
  else
    fail "installed ${strip:-unstripped}: the filter beside the stand-ins does not load: $out"
  fi
done
if readelf -SW "$lib" | grep -q '\.debug_info'; then fail "--strip left debug info"; else ok "--strip leaves no debug info"; fi

put "$full" --component tools
if [ -x "$full/$bindir/pstfdump" ] && cmp -s <("$full/$bindir/pstfdump" "$sample") <("$pstfdump" "$sample"); then
  ok "installed pstfdump reads $(basename "$sample") as the built one does"
else
  fail "installed pstfdump differs from the built one on $(basename "$sample")"
fi
if out=$(python3 "$check_runpath" --installed "$full" 2>&1); then
  ok "no installed file searches the current directory or the build tree for libraries"
else
  fail "installed search paths:"$'\n'"$(grep -v '^ok' <<<"$out")"
fi
exit $status
