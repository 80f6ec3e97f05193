#!/usr/bin/env bash
# The packages as a user gets them. Each is unpacked with the packages of this set that it depends
# on into a scratch root of its own (dpkg-deb -x: nothing on the machine changes) and used there.
#
#   installed.sh PACKAGE_DIR VERSION SOURCE_DIR PSTFDUMP CC PYTHON
#
# 1. Every package has the version of the build and depends on the others of this set at exactly
#    that version; packages with machine code depend on the C library. (dpkg itself checks the
#    rest of the dependencies, and files held twice, in lifecycle.sh.)
# 2. The example host shipped in libtq-pstf-dev, built from the installed header with the flags of
#    `pkg-config --cflags` alone, loads the installed filter (the stand-ins beside it) from a bare
#    C process and reads the installed sample as the source tree's example expects.
# 3. The installed pstfdump, with only what it depends on, runs on the installed filter and host
#    libraries and reads a sample as the built one does.
# 4. The installed Python module (when its package was made) imports into Debian's interpreter from
#    the scratch root, finds the installed filter and reads a sample's fields as pstfdump does.
set -euo pipefail
[ $# -eq 6 ] || { sed -n '5p' "$0" >&2; exit 2; }
packages=$1 version=$2 src=$3 pstfdump=$4 cc=$5 python=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/pstf-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; status=1; }

declare -A deb_of
for deb in "$packages"/*.deb; do deb_of[$(dpkg-deb -f "$deb" Package)]=$deb; done
[ ${#deb_of[@]} -gt 0 ] || { echo "FAIL  no package in $packages"; exit 1; }
for want in libtq-pstf libtq-host-standin libtq-pstf-dev pstfdump; do
  [ -n "${deb_of[$want]:-}" ] || fail "no package $want among: ${!deb_of[*]}"
done
[ $status -eq 0 ] || exit 1

# One dependency per line, as "name" or "name op version"; alternatives are not used here.
depends() {
  dpkg-deb -f "${deb_of[$1]}" Depends | tr ',' '\n' |
    sed -E 's/^ +| +$//g; s/^([^ (]+) *\(([<>=]+) *([^)]+)\)$/\1 \2 \3/' | grep -v '^$' || true
}

# 1. Versions, dependencies within the set, the C library.
for name in "${!deb_of[@]}"; do
  deb=${deb_of[$name]}
  got=$(dpkg-deb -f "$deb" Version)
  [ "$got" = "$version" ] || fail "$name has version $got, the build $version"
  while read -r dep op want; do
    if [ -n "${deb_of[$dep]:-}" ] && [ "$op $want" != "= $version" ]; then
      fail "$name depends on $dep '$op $want', not at exactly $version"
    fi
  done < <(depends "$name")
  mkdir -p "$work/alone/$name"
  dpkg-deb -x "$deb" "$work/alone/$name"
  elf=$(find "$work/alone/$name" -type f -exec sh -c 'head -c4 "$1" | grep -q "ELF"' _ {} \; -print)
  if [ -n "$elf" ] && ! depends "$name" | grep -q '^libc6\b'; then
    fail "$name holds machine code but does not depend on libc6"
  fi
done
[ $status -eq 0 ] && ok "versions and dependencies of ${!deb_of[*]}"

# A scratch root with the package and, transitively, the packages of this set it depends on.
root_for() {
  local root=$work/root-$1 todo=("$1") seen=" " p dep
  mkdir -p "$root"
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]} todo=("${todo[@]:1}")
    [[ $seen == *" $p "* ]] && continue
    seen+="$p "
    dpkg-deb -x "${deb_of[$p]}" "$root"
    while read -r dep _; do [ -n "${deb_of[$dep]:-}" ] && todo+=("$dep"); done < <(depends "$p")
  done
  echo "$root"
}

# 2. A host writer's build: the header through pkg-config, the example host as shipped.
root=$(root_for libtq-pstf-dev)
pcdir=$(dirname "$(find "$root" -name tq_pstf.pc | head -n 1)")
pc() { PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$pcdir pkg-config "$@" tq_pstf; }
examples=$root/usr/share/doc/libtq-pstf-dev/examples
if ! cflags=$(pc --cflags) || ! libs=$(pc --libs) || ! filterdir=$(pc --variable=filterdir); then
  fail "pkg-config does not know tq_pstf from $pcdir"
elif cflags=$(echo $cflags) && [ ! -f "${cflags#-I}/tq_pstf.h" ] || [[ $(realpath "${cflags#-I}") != "$root"/* ]]; then
  fail "pkg-config --cflags gives '$cflags', not the installed header's directory"
elif ! $cc -Wall -Werror $cflags -o "$work/minimal_host" "$examples/minimal_host.c" $libs 2>"$work/cc.err"; then
  fail "the example host does not build from the installed header: $(cat "$work/cc.err")"
else
  ok "the example host builds with: $cflags $libs"
  # The host's libraries beside the filter, as a host installs its own.
  dpkg-deb -x "${deb_of[libtq-host-standin]}" "$root"
  filter=$(realpath "$filterdir/libtq_pstf.so")
  if "$work/minimal_host" "$filter" "$examples/short.pstf" >"$work/host.out" 2>"$work/host.err" &&
    diff -u "$src/tests/examples/expected/short.minimal-host.txt" "$work/host.out"; then
    ok "the example host reads the installed sample through $filter"
  else
    fail "the example host on the installed filter: $(cat "$work/host.err")"
  fi
fi

# 3. The tool with what it depends on and nothing else.
root=$(root_for pstfdump)
tool=$root/usr/bin/pstfdump
sample=$src/examples/quarterly-review.pstf
resolved=$(ldd "$tool" | awk '$1 ~ /^libtq_/')
elsewhere=$(awk -v root="$root/" 'index($3, root) != 1' <<<"$resolved")
if [ -z "$resolved" ] || [ -n "$elsewhere" ]; then
  fail "installed pstfdump does not find its host libraries in the scratch root: $(echo $elsewhere)"
elif ! "$tool" --version 2>&1 | grep -q "^filter: $root/"; then
  fail "installed pstfdump loads another filter: $("$tool" --version 2>&1 | grep '^filter' || true)"
elif cmp -s <("$tool" "$sample") <("$pstfdump" "$sample"); then
  ok "installed pstfdump reads $(basename "$sample") as the built one does, on the installed filter"
else
  fail "installed pstfdump differs from the built one on $(basename "$sample")"
fi

# 4. The module, for the interpreter it was built for.
if [ -n "${deb_of[python3-pstf]:-}" ]; then
  root=$(root_for python3-pstf)
  site=$(find "$root" -type d -name pstf -path '*-packages/pstf' | head -n 1)
  "$pstfdump" --format json "$sample" >"$work/tool.json"
  if out=$(cd "$work" && PYTHONPATH=${site%/pstf} "$python" - "$root" "$sample" tool.json 2>&1 <<'PY'
import json
import sys
import pstf
root, sample, tool = sys.argv[1:]
assert pstf.__file__.startswith(root + "/"), pstf.__file__
assert pstf.default_filter_path().startswith(root + "/"), pstf.default_filter_path()
# The module reports what the tool reports.
got = [(f.type, f.text) for f in pstf.read(sample).fields]
want = [(f["type"], f["text"]) for f in json.load(open(tool))["fields"]]
assert got == want and got, (got, want)
print(len(got), "fields, as pstfdump gives them")
PY
  ); then
    ok "the installed module imports from the scratch root and reads $(basename "$sample"): $out"
  else
    fail "the installed module: $out"
  fi
fi
exit $status
