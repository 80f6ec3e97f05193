#!/usr/bin/env bash
# Installs what building and testing need, from Debian's archive, when it is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  abigail-tools gcovr valgrind python3
  # the Python module and its tests, on Debian's own interpreter
  python3-dev pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed
  python3-pandas
  # the package as pip and python3 -m build make it, offline
  python3-venv python3-pip python3-setuptools python3-wheel python3-build
  # the notebook view's browser checks: Debian's Chromium, headless
  chromium
  # clients that check the converted mail and tables, the man page and the completion; GMime
  # (the library notmuch reads mail with) for a reader of the tests' own, mutt driven in tmux
  notmuch sqlite3 groff man-db bash-completion libgmime-3.0-dev mutt tmux
  # the Debian packages and their checks
  dpkg-dev fakeroot lintian pkgconf
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
