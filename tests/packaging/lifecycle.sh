#!/usr/bin/env bash
# The packages installed, installed again over themselves (dpkg's upgrade path) and purged by dpkg
# itself, into a root and a package database of their own: nothing on the machine changes.
#
#   lifecycle.sh PACKAGE_DIR
#
# The database starts with this machine's own records of the packages that ours depend on, so
# dpkg checks every dependency and its version for real. Maintainer scripts run outside a chroot
# with $DPKG_ROOT set, as dpkg runs them for another root.
set -euo pipefail
[ $# -eq 1 ] || { sed -n '4p' "$0" >&2; exit 2; }
packages=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/pstf-lifecycle.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; status=1; }

debs=("$packages"/*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL  no package in $packages"; exit 1; }
ours=()
for deb in "${debs[@]}"; do ours+=("$(dpkg-deb -f "$deb" Package)"); done

db=$work/db root=$work/root
mkdir -p "$db/updates" "$db/info" "$root"
: >"$db/status"
for dep in $(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' |
  sed -E 's/\(.*\)//; s/ //g' | sort -u); do
  [[ " ${ours[*]} " == *" $dep "* ]] && continue
  { dpkg-query -s "$dep" && echo; } >>"$db/status" || fail "this machine lacks $dep"
done
dpkg=(dpkg --admindir="$db" --instdir="$root" --force-not-root --force-script-chrootless)
installed() {  # those of our packages that dpkg has installed and configured
  { dpkg-query --admindir="$db" -W -f '${db:Status-Abbrev}${Package}\n' "${ours[@]}" 2>/dev/null || true; } |
    sed -n 's/^ii *//p' | sort | tr '\n' ' '
}
want=$(printf '%s\n' "${ours[@]}" | sort | tr '\n' ' ')

run() {  # what, then the dpkg arguments
  local what=$1 out
  shift
  if out=$("${dpkg[@]}" "$@" 2>&1); then ok "$what"; else fail "$what: $out"; fi
}

run "install ${ours[*]}" --install "${debs[@]}"
[ "$(installed)" = "$want" ] || fail "installed: '$(installed)', wanted '$want'"
missing=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'; done |
  while read -r f; do [ -e "$root/$f" ] || echo "$f"; done)
[ -z "$missing" ] || fail "files not installed: $missing"

run "install the same packages again, over themselves" --install "${debs[@]}"
[ "$(installed)" = "$want" ] || fail "after the second install: '$(installed)', wanted '$want'"

# The filter cannot go while the tool that needs it stays.
if out=$("${dpkg[@]}" --remove libtq-pstf 2>&1); then
  fail "dpkg removed libtq-pstf under the packages that depend on it"
else
  grep -q 'dependency problems' <<<"$out" && ok "libtq-pstf is not removed under its dependants" ||
    fail "removing libtq-pstf failed otherwise: $out"
fi

run "purge ${ours[*]}" --purge "${ours[@]}"
left=$(cd "$root" && find . -mindepth 1 ! -type d | sort)
[ -z "$(installed)" ] || fail "still installed after the purge: $(installed)"
[ -z "$left" ] && ok "nothing is left in the root after the purge" || fail "left after the purge: $left"
exit $status
