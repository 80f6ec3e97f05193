#!/usr/bin/env bash
# The Debian packages, made from a release build installed under /usr: lintian on each, each
# unpacked into a scratch root and used there, then the packages themselves in
# build/package/packages/.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset package
ls -l build/package/packages/*.deb
